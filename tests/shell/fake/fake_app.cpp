/*
 * Keeps windows, menu items, the tray and the notifier as objects in memory behind the hooks of
 * AppCore. Work for the main thread goes through one queue, the EventLoop made in the constructor,
 * which run_loop_impl binds to its thread and then drains. The calls that drive the app from a
 * test return futures, settled by a task on that queue, or at once when the queue refuses the
 * task. One mutex guards the state that tests and the loop share, and it is released before an
 * application handler is called.
 */
#include "fake/fake_app.hpp"

#include "base/result.hpp"
#include "shell/core/main_thread_check.hpp"
#include "shell/messages.hpp"

namespace quarn::shell::fake {
namespace {

// Idle workers end soon, so tests see the thread count fall back within a short deadline.
constexpr std::chrono::milliseconds pool_idle_limit{100};

}  // namespace

// The flag is made here, ahead of the base class, because the thread starter inside the pool and
// the member threads_fail_ must share the same one.
FakeApp::FakeApp(Handlers handlers, Context context)
    : FakeApp(std::move(handlers), std::move(context), std::make_shared<std::atomic<bool>>(false)) {
}

// The starter takes its own copy of the flag's pointer. Bases are initialised before members, so
// moving the parameter into threads_fail_ comes after that copy. The cast of queue() holds because
// the base was just given an EventLoop.
FakeApp::FakeApp(Handlers handlers, Context context,
                 std::shared_ptr<std::atomic<bool>> threads_fail)
    : AppCore(std::move(handlers), std::move(context), EventLoop::create(),
              std::make_unique<BlockingPool>(pool_idle_limit,
                                             [threads_fail](std::function<void()> work) {
                                               // Read at each thread start, so a test can switch
                                               // failure on and off while the app runs.
                                               return !*threads_fail &&
                                                      start_detached_thread(std::move(work));
                                             })),
      loop_(std::static_pointer_cast<EventLoop>(queue())),
      threads_fail_(std::move(threads_fail)) {}

int FakeApp::run(RunEventHandler on_run_event) {
  (void)AppCore::run(
      [this, on_run_event = std::move(on_run_event)](AppHandle& app, RunEvent& event) {
        // The handler goes first, since it may hold the exit, and held() below has to reflect its
        // decision.
        if (on_run_event) on_run_event(app, event);
        if (event.kind == RunEvent::Kind::exit_requested) {
          exit_requests_.add(ExitRequest{event.exit_status, event.held()});
        }
      });
  // With no end status, as after stop() alone, this gives -1.
  return end_status().value_or(stopped_without_exit);
}

void FakeApp::run_loop_impl() {
  // Binding comes before start_up because hooks such as create_windows_impl check that they run on
  // the main thread.
  loop_->bind_to_this_thread();
  start_up();
  // Set once start_up has returned, so a test released by wait_until_ready finds the start-up work
  // done. A promise takes one value, so each FakeApp can run its loop once.
  ready_promise_.set_value();
  // An empty predicate leaves stopping the queue as the way out of the loop.
  loop_->run_until({});
}

// The loop ends with the queue, which the core stops first.
void FakeApp::end_loop_impl() {}

Result<void> FakeApp::create_windows_impl() {
  QUARN_CORE_MAIN_THREAD_ONLY(*queue());
  std::lock_guard lock(mutex_);
  for (const auto& config : context().windows) {
    if (!config.create) continue;
    // A later configuration with the same label replaces the earlier window. Focus needs
    // visibility: visible false with focus true starts as unfocused.
    windows_[config.label] = std::make_shared<FakeWindow>(queue(), config.label, config.visible,
                                                          config.visible && config.focus);
  }
  return {};
}

std::shared_ptr<Window> FakeApp::window_impl(std::string_view label) { return fake_window(label); }

// Hands out shared ownership, so a window that request_close removes from the map stays usable for
// whoever holds it.
std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// Visibility and focus come from the live window, title and size from its configuration, since the
// fake window keeps neither.
std::optional<WindowFacts> FakeApp::window_facts_impl(std::string_view label) {
  QUARN_CORE_MAIN_THREAD_ONLY(*queue());
  auto window = fake_window(label);
  if (!window) return std::nullopt;
  WindowFacts facts;
  facts.visible = window->visible();
  facts.focused = window->focused();
  for (const auto& config : context().windows) {
    // The search goes on after a match, so with duplicate labels the last configuration supplies
    // the title and size.
    if (config.label != label) continue;
    facts.title = config.title;
    facts.width = config.width;
    facts.height = config.height;
  }
  return facts;
}

void FakeApp::deliver_event_impl(const std::optional<std::string>& label, std::string_view event,
                                 const Json& payload) {
  QUARN_CORE_MAIN_THREAD_ONLY(*queue());
  events_.add(EmittedEvent{std::string(event), payload, label});
}

std::optional<std::filesystem::path> FakeApp::resource_dir() {
  std::lock_guard lock(mutex_);
  return resource_dir_;
}

Result<std::shared_ptr<MenuItem>> FakeApp::create_menu_item_impl(std::string id, std::string text,
                                                                 bool enabled) {
  std::lock_guard lock(mutex_);
  // Tested while id still has its value; it is moved into the item below. Duplicate ids are
  // accepted, and menu_item then finds the one made first.
  if (failing_items_.contains(id)) return std::unexpected("cannot create menu item " + id);
  auto item = std::make_shared<FakeMenuItem>(queue(), std::move(id), std::move(text), enabled);
  items_.push_back(item);
  return item;
}

Result<std::shared_ptr<Menu>> FakeApp::create_menu_impl(
    const std::vector<std::shared_ptr<MenuItem>>& items) {
  std::lock_guard lock(mutex_);
  if (menu_fails_) return fail("cannot create the menu");
  return std::make_shared<FakeMenu>(items);
}

// The presence report is queued rather than called directly because report_tray_presence locks
// mutex_, which is held until this returns.
Result<void> FakeApp::create_tray_icon_impl(TrayIconOptions options) {
  std::lock_guard lock(mutex_);
  if (!tray_available_) return fail("cannot make the tray icon");
  tray_ = std::move(options);
  // Learnt later, as the real shell learns it from the bus.
  queue()->enqueue([this] { report_tray_presence(); });
  return {};
}

std::shared_ptr<Notifier> FakeApp::create_notifier_impl(NoticeActionHandler on_action) {
  auto made = std::make_shared<FakeNotifier>(*this, queue(), std::move(on_action));
  std::lock_guard lock(mutex_);
  // A second notifier replaces the first here, while the app's own pointer keeps the first alive.
  notifier_ = made;
  return made;
}

void FakeApp::set_tray_shown(bool shown) {
  {
    std::lock_guard lock(mutex_);
    tray_shown_ = shown;
  }
  queue()->enqueue([this] { report_tray_presence(); });
}

// Reports the value current when the task runs, not the one at queueing. If true was reported last
// and set_tray_shown(false) and set_tray_shown(true) both precede the next task, the two tasks
// read true and neither calls the handler.
void FakeApp::report_tray_presence() {
  TrayPresenceHandler handler;
  bool shown = false;
  {
    std::lock_guard lock(mutex_);
    // reported_tray_shown_ starts empty, which equals neither true nor false, so the first report
    // after the icon exists goes through.
    if (!tray_ || reported_tray_shown_ == tray_shown_) return;
    reported_tray_shown_ = tray_shown_;
    shown = tray_shown_;
    // Copied out so that the handler runs without the lock and may call methods that take it.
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

std::future<Result<Json>> FakeApp::invoke(std::string label, std::string name, Json args) {
  // Shared because the reply callback must be copyable, and a promise can only be moved.
  auto settled = std::make_shared<std::promise<Result<Json>>>();
  auto result = settled->get_future();
  Reply reply([settled](Result<Json> value) { settled->set_value(std::move(value)); }, name);
  // The message as the bridge script posts it.
  std::string message = Json{{"name", std::move(name)}, {"args", std::move(args)}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
  bool taken = queue()->run_here_or_enqueue([this, label, message, reply] {
    page_route().answer(label, message, [&reply](const std::string&) { return reply; });
  });
  // The task was not taken, so the reply is settled here and the caller's get() does not hang.
  if (!taken) reply.reject(std::string(messages::loop_stopped));
  return result;
}

std::future<bool> FakeApp::click_menu_item(std::string id) {
  auto called = std::make_shared<std::promise<bool>>();
  auto result = called->get_future();
  bool taken = queue()->run_here_or_enqueue([this, id, called] {
    // Works on a copy of the tray options, so the lock is free while the handler runs.
    std::optional<TrayIconOptions> tray = this->tray_icon();
    auto menu = tray ? std::dynamic_pointer_cast<FakeMenu>(tray->menu) : nullptr;
    // A found item implies that a tray exists, which is why the test below may use tray once item
    // is known to be set.
    auto item = menu ? menu->item(id) : nullptr;
    // The platform delivers no click for a disabled item.
    if (!item || !item->enabled() || !tray->on_menu_click) {
      called->set_value(false);
      return;
    }
    tray->on_menu_click(*this, id);
    // Settled after the handler returned, so a test that gets true can already see what the
    // handler did.
    called->set_value(true);
  });
  if (!taken) called->set_value(false);
  return result;
}

std::future<bool> FakeApp::request_close(std::string label) {
  auto refused = std::make_shared<std::promise<bool>>();
  auto result = refused->get_future();
  bool taken = queue()->run_here_or_enqueue([this, label, refused] {
    auto target = fake_window(label);
    if (!target) {
      refused->set_value(false);
      return;
    }
    bool kept = window_close_requested(*target);
    if (!kept) {
      // Locked only now, since the close handler above may itself call methods that lock mutex_.
      std::lock_guard lock(mutex_);
      windows_.erase(label);
    }
    // Follows the erase, so once the future gives false for an existing window, looking it up
    // gives null.
    refused->set_value(kept);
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

Result<std::unique_ptr<App>> fake_backend(Handlers handlers, Context context) {
  return std::make_unique<FakeApp>(std::move(handlers), std::move(context));
}

// Throws std::bad_cast when the App comes from another backend.
FakeApp& as_fake(App& app) { return dynamic_cast<FakeApp&>(app); }

}  // namespace quarn::shell::fake
