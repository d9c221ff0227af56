#include "fake/fake_app.hpp"

#include <iostream>

#include "base/exit_status.hpp"
#include "base/result.hpp"
#include "shell/messages.hpp"
#include "shell/page_calls.hpp"

namespace quarn::shell::fake {
FakeApp::FakeApp(Handlers handlers, Context context)
    : handlers_(std::move(handlers)), context_(std::move(context)) {}

FakeApp::~FakeApp() {
  loop_->stop();
  pool_.shutdown();
  std::vector<std::thread> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) task.join();
}

int FakeApp::run(RunEventHandler on_run_event) {
  on_run_event_ = std::move(on_run_event);
  loop_->bind_to_this_thread();
  create_windows();
  if (handlers_.setup) {
    if (auto done = handlers_.setup(*this); !done) {
      std::cerr << messages::setup_failed << messages::setup_hook_failed << done.error() << '\n';
      loop_->stop();
      ready_promise_.set_value();
      return fatal_exit_status;
    }
  }
  ready_promise_.set_value();
  RunEvent ready;
  ready.kind = RunEvent::Kind::ready;
  if (on_run_event_) on_run_event_(*this, ready);

  loop_->run_until([this] { return passed_exit_.has_value(); });
  if (passed_exit_ && on_run_event_) {
    RunEvent exit;
    exit.kind = RunEvent::Kind::exit;
    exit.exit_status = *passed_exit_;
    on_run_event_(*this, exit);
  }
  loop_->stop();
  return passed_exit_.value_or(stopped_without_exit);
}

void FakeApp::create_windows() {
  std::lock_guard lock(mutex_);
  for (const auto& config : context_.windows) {
    if (!config.create) continue;
    windows_[config.label] = std::make_shared<FakeWindow>(loop_, config.label, config.visible,
                                                          config.visible && config.focus);
  }
}

Result<void> FakeApp::emit(std::string_view event, const Json& payload) {
  {
    std::lock_guard lock(mutex_);
    if (emit_fails_) return fail("no page takes events");
  }
  events_.add(EmittedEvent{std::string(event), payload});
  return {};
}

void FakeApp::request_exit(int status) {
  // Always queued, even from the main thread: the handler never runs inside another handler.
  loop_->enqueue([this, status] {
    if (passed_exit_) return;
    RunEvent request;
    request.kind = RunEvent::Kind::exit_requested;
    request.exit_status = status;
    if (on_run_event_) on_run_event_(*this, request);
    exit_requests_.add(ExitRequest{status, request.held()});
    if (!request.held()) passed_exit_ = status;
  });
}

std::shared_ptr<Window> FakeApp::window(std::string_view label) { return fake_window(label); }

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::optional<std::filesystem::path> FakeApp::resource_dir() {
  std::lock_guard lock(mutex_);
  return resource_dir_;
}

void FakeApp::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.emplace_back(std::move(task));
}

Result<std::shared_ptr<MenuItem>> FakeApp::create_menu_item_impl(std::string id, std::string text,
                                                                 bool enabled) {
  std::lock_guard lock(mutex_);
  if (failing_items_.contains(id)) return std::unexpected("cannot create menu item " + id);
  auto item = std::make_shared<FakeMenuItem>(loop_, std::move(id), std::move(text), enabled);
  items_.push_back(item);
  return item;
}

Result<std::shared_ptr<Menu>> FakeApp::create_menu_impl(
    const std::vector<std::shared_ptr<MenuItem>>& items) {
  std::lock_guard lock(mutex_);
  if (menu_fails_) return fail("cannot create the menu");
  return std::make_shared<FakeMenu>(items);
}

Result<void> FakeApp::create_tray_icon_impl(TrayIconOptions options) {
  std::lock_guard lock(mutex_);
  if (!tray_available_) return fail("cannot make the tray icon");
  tray_ = std::move(options);
  // Learnt later, as the real shell learns it from the bus.
  loop_->enqueue([this] { report_tray_presence(); });
  return {};
}

void FakeApp::set_tray_shown(bool shown) {
  {
    std::lock_guard lock(mutex_);
    tray_shown_ = shown;
  }
  loop_->enqueue([this] { report_tray_presence(); });
}

void FakeApp::report_tray_presence() {
  TrayPresenceHandler handler;
  bool shown = false;
  {
    std::lock_guard lock(mutex_);
    if (!tray_ || reported_tray_shown_ == tray_shown_) return;
    reported_tray_shown_ = tray_shown_;
    shown = tray_shown_;
    handler = tray_->on_presence;
  }
  if (handler) handler(*this, shown);
}

void FakeApp::set_resource_dir(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(mutex_);
  resource_dir_ = std::move(folder);
}

std::shared_ptr<FakeNotifier> FakeApp::notifier() const {
  std::lock_guard lock(mutex_);
  return notifier_;
}

std::shared_ptr<FakeNotifier> FakeApp::make_notifier(NoticeActionHandler on_action) {
  auto made = std::make_shared<FakeNotifier>(*this, loop_, std::move(on_action));
  std::lock_guard lock(mutex_);
  notifier_ = made;
  return made;
}

void FakeApp::set_tray_available(bool available) {
  std::lock_guard lock(mutex_);
  tray_available_ = available;
}

void FakeApp::fail_menu_item(std::string id) {
  std::lock_guard lock(mutex_);
  failing_items_.insert(std::move(id));
}

void FakeApp::set_menu_fails(bool fails) {
  std::lock_guard lock(mutex_);
  menu_fails_ = fails;
}

void FakeApp::set_emit_fails(bool fails) {
  std::lock_guard lock(mutex_);
  emit_fails_ = fails;
}

std::future<Result<Json>> FakeApp::invoke(std::string label, std::string name, Json args) {
  auto settled = std::make_shared<std::promise<Result<Json>>>();
  auto result = settled->get_future();
  Reply reply([settled](Result<Json> value) { settled->set_value(std::move(value)); });
  bool taken =
      loop_->run_here_or_enqueue([this, label, name, args = std::move(args), reply]() mutable {
        if (args.is_null()) args = Json::object();
        if (!args.is_object()) {
          reply.reject("the arguments of a page call are a JSON object");
          return;
        }
        auto admitted = admit_call(context_, label, name);
        if (!admitted) {
          reply.reject(admitted.error());
          return;
        }
        if (*admitted == CallKind::builtin) {
          reply.reject("the fake shell has no built-in calls: " + name);
          return;
        }
        Invocation call{label, name, std::move(args), reply};
        if (!handlers_.dispatcher || !handlers_.dispatcher(*this, call)) {
          reply.reject(messages::command_not_found(name));
        }
      });
  if (!taken) reply.reject(std::string(messages::loop_stopped));
  return result;
}

std::future<bool> FakeApp::click_menu_item(std::string id) {
  auto called = std::make_shared<std::promise<bool>>();
  auto result = called->get_future();
  bool taken = loop_->run_here_or_enqueue([this, id, called] {
    std::optional<TrayIconOptions> tray = this->tray_icon();
    auto menu = tray ? std::dynamic_pointer_cast<FakeMenu>(tray->menu) : nullptr;
    auto item = menu ? menu->item(id) : nullptr;
    // The platform delivers no click for a disabled item.
    if (!item || !item->enabled() || !tray->on_menu_click) {
      called->set_value(false);
      return;
    }
    tray->on_menu_click(*this, id);
    called->set_value(true);
  });
  if (!taken) called->set_value(false);
  return result;
}

std::future<bool> FakeApp::request_close(std::string label) {
  auto refused = std::make_shared<std::promise<bool>>();
  auto result = refused->get_future();
  bool taken = loop_->run_here_or_enqueue([this, label, refused] {
    auto target = fake_window(label);
    if (!target) {
      refused->set_value(false);
      return;
    }
    WindowEvent close;
    close.kind = WindowEvent::Kind::close_requested;
    if (handlers_.window_events) handlers_.window_events(*this, *target, close);
    if (!close.close_refused()) {
      std::lock_guard lock(mutex_);
      windows_.erase(label);
    }
    refused->set_value(close.close_refused());
  });
  if (!taken) refused->set_value(false);
  return result;
}

void FakeApp::stop() { loop_->stop(); }

bool FakeApp::wait_until_ready(std::chrono::milliseconds limit) const {
  return ready_.wait_for(limit) == std::future_status::ready;
}

std::vector<std::shared_ptr<FakeMenuItem>> FakeApp::menu_items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::shared_ptr<FakeMenuItem> FakeApp::menu_item(std::string_view id) const {
  std::lock_guard lock(mutex_);
  for (const auto& item : items_) {
    if (item->id() == id) return item;
  }
  return nullptr;
}

std::optional<TrayIconOptions> FakeApp::tray_icon() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

FakeApp& as_fake(App& app) { return dynamic_cast<FakeApp&>(app); }

}  // namespace quarn::shell::fake
