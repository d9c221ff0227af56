#include "shell/gtk/desktop_app.hpp"

#include <iostream>
#include <string>
#include <vector>

#include "base/exit_status.hpp"
#include "base/result.hpp"
#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/engine_sandbox.hpp"
#include "shell/gtk/messages.hpp"
#include "shell/gtk/paths.hpp"
#include "shell/gtk/process_setup.hpp"
#include "shell/messages.hpp"

namespace quarn::shell {

Result<std::unique_ptr<App>> create_platform_app(Handlers handlers, Context context) {
  if (auto ready = gtk::set_up_process(context.product_name); !ready) {
    return std::unexpected(ready.error());
  }
  return std::make_unique<gtk::DesktopApp>(std::move(handlers), std::move(context));
}

}  // namespace quarn::shell

namespace quarn::shell::gtk {

DesktopApp::DesktopApp(Handlers handlers, Context context)
    : handlers_(std::move(handlers)),
      context_(std::move(context)),
      assets_(context_, [this](WebKitWebView* view) { return owns_view(view); }),
      bridge_(static_cast<BuiltinHost&>(*this), static_cast<AppHandle&>(*this),
              handlers_.dispatcher, queue_),
      // The pages are compiled in: nothing of theirs (cache, storage, cookies) is kept on disk.
      web_context_(adopt(webkit_web_context_new_ephemeral())) {
  // Decided before any web process starts; the engine refuses a change after that.
  if (auto sandbox = engine_sandbox_works()) {
    webkit_web_context_set_sandbox_enabled(web_context_.get(), TRUE);
  } else {
    std::cerr << messages::sandbox_off << sandbox.error() << std::endl;
  }
  assets_.register_on(web_context_.get());
  // The pages are compiled in and never fetched from a network: no browsing cache is needed.
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

DesktopApp::~DesktopApp() { tear_down(); }

int DesktopApp::run(RunEventHandler on_run_event) {
  on_run_event_ = std::move(on_run_event);
  glib_loop_.reset(g_main_loop_new(nullptr, FALSE));
  // Work handed over meanwhile, from here or from before, runs once the application is ready.
  queue_->hold();
  // Decided on the running loop, before the windows, the setup step (the agent's probe and
  // start) and the tray: a later launch in the session only brings the running instance's
  // windows forward.
  instance_ = SessionInstance::claim(
      context_.identifier, [this] { bring_windows_forward(); },
      [this](SessionInstance::Role role) { claimed(role); });
  g_main_loop_run(glib_loop_.get());
  glib_loop_.reset();
  tear_down();
  return exit_status_;
}

void DesktopApp::claimed(SessionInstance::Role role) {
  if (role == SessionInstance::Role::forwarded) {
    g_main_loop_quit(
        glib_loop_.get());  // status 0, and nothing of this launch was shown or started
    return;
  }
  // Runs before any posted work: windows, then the setup step, then the ready event.
  g_idle_add_full(G_PRIORITY_HIGH, &DesktopApp::on_ready, this, nullptr);
  queue_->release();
}

gboolean DesktopApp::on_ready(gpointer self) {
  static_cast<DesktopApp*>(self)->ready();
  return G_SOURCE_REMOVE;
}

void DesktopApp::ready() {
  if (auto created = create_windows(); !created) {
    end_start_up(std::string(shell::messages::setup_failed) + created.error());
    return;
  }
  if (handlers_.setup) {
    Result<void> result;
    try {
      result = handlers_.setup(*this);
    } catch (...) {
      result = fail(messages::setup_threw);
    }
    if (!result) {
      end_start_up(std::string(shell::messages::setup_failed) +
                   std::string(shell::messages::setup_hook_failed) + result.error());
      return;
    }
  }
  RunEvent event;
  event.kind = RunEvent::Kind::ready;
  notify_run_event(event);
}

// As the tray's "open" does: shown, then focused; the window-event handler is told, so what it
// keeps about the window (put away by the close policy, say) follows.
void DesktopApp::bring_windows_forward() {
  for (auto& [label, window] : windows_) {
    window->show();
    window->focus();
  }
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  // Looked up afresh: a handler may end a window.
  for (const auto& label : labels) {
    if (WebWindow* window = find_window(label)) window_event(*window, WindowEvent::Kind::shown);
  }
}

Result<void> DesktopApp::create_windows() {
  for (const auto& config : context_.windows) {
    if (!config.create) continue;
    if (windows_.contains(config.label)) {
      return std::unexpected(messages::window_duplicate(config.label));
    }
    auto window = WebWindow::create(config, web_context_.get(), *this);
    if (!window) return std::unexpected(window.error());
    {
      std::lock_guard lock(labels_mutex_);
      labels_.insert(config.label);
    }
    windows_.emplace(config.label, std::move(*window));
  }
  return {};
}

// A start-up that failed before the application ran: one line, status 101, no exit event.
void DesktopApp::end_start_up(std::string_view line) {
  std::cerr << line << std::endl;
  exit_status_ = fatal_exit_status;
  queue_->stop();
  g_main_loop_quit(glib_loop_.get());
}

void DesktopApp::request_exit(int status) {
  // Always through the loop, also on the main thread: the handler never runs inside a caller.
  queue_->enqueue([this, status] { exit_requested(status); });
}

// The only way the loop ends once the application runs.
void DesktopApp::exit_requested(int status) {
  RunEvent request;
  request.kind = RunEvent::Kind::exit_requested;
  request.exit_status = status;
  notify_run_event(request);
  if (request.held()) return;  // dropped; a later request asks again
  exit_status_ = status;
  queue_->stop();
  RunEvent exit;
  exit.kind = RunEvent::Kind::exit;
  exit.exit_status = status;
  notify_run_event(exit);
  g_main_loop_quit(glib_loop_.get());
}

void DesktopApp::notify_run_event(RunEvent& event) {
  if (!on_run_event_) return;
  try {
    on_run_event_(*this, event);
  } catch (...) {
    // The event stands as the handler left it.
  }
}

void DesktopApp::tear_down() {
  if (torn_down_) return;
  torn_down_ = true;
  queue_->stop();
  pool_.shutdown();
  tray_.reset();
  instance_.reset();
  {
    std::lock_guard lock(labels_mutex_);
    labels_.clear();
  }
  windows_.clear();
}

Result<void> DesktopApp::emit(std::string_view event, const Json& payload) {
  bool taken = queue_->run_here_or_enqueue([this, script = event_delivery_script(event, payload)] {
    for (auto& [label, window] : windows_) window->page().deliver(script);
  });
  if (!taken) return fail(shell::messages::loop_stopped);
  return {};
}

void DesktopApp::emit_to_pages(const std::optional<std::string>& label, std::string_view event,
                               const Json& payload) {
  auto script = event_delivery_script(event, payload);
  if (!label) {
    for (auto& [name, window] : windows_) window->page().deliver(script);
  } else if (WebWindow* window = find_window(*label)) {
    window->page().deliver(script);
  }
}

std::shared_ptr<Window> DesktopApp::window(std::string_view label) {
  std::lock_guard lock(labels_mutex_);
  if (!labels_.contains(label)) return nullptr;
  return std::make_shared<WindowHandle>(std::string(label), queue_,
                                        static_cast<WindowDirectory&>(*this));
}

std::optional<std::filesystem::path> DesktopApp::resource_dir() {
  auto executable = executable_path();
  if (!executable) return std::nullopt;
  return resource_dir_for(*executable);
}

Result<std::shared_ptr<MenuItem>> DesktopApp::create_menu_item_impl(std::string id,
                                                                    std::string text,
                                                                    bool enabled) {
  return MenuItemHandle::create(queue_, std::move(id), std::move(text), enabled);
}

Result<std::shared_ptr<Menu>> DesktopApp::create_menu_impl(
    const std::vector<std::shared_ptr<MenuItem>>& items) {
  auto menu = MenuHandle::create(*this, queue_, items);
  if (!menu) return std::unexpected(menu.error());
  return std::shared_ptr<Menu>(std::move(*menu));
}

Result<void> DesktopApp::create_tray_icon_impl(TrayIconOptions options) {
  auto icon = TrayIcon::create(*this, std::move(options));
  if (!icon) return std::unexpected(icon.error());
  tray_ = std::move(*icon);
  return {};
}

bool DesktopApp::close_requested(WebWindow& window) {
  WindowEvent event;
  event.kind = WindowEvent::Kind::close_requested;
  if (handlers_.window_events) {
    WindowHandle handle(window.label(), queue_, *this);
    handlers_.window_events(*this, handle, event);
  }
  return event.close_refused();
}

void DesktopApp::window_event(WebWindow& window, WindowEvent::Kind kind) {
  if (!handlers_.window_events) return;
  WindowEvent event;
  event.kind = kind;
  WindowHandle handle(window.label(), queue_, *this);
  handlers_.window_events(*this, handle, event);
}

void DesktopApp::page_message(WebWindow& window, JSCValue* message,
                              WebKitScriptMessageReply* reply) {
  bridge_.answer(window, message, reply);
}

void DesktopApp::window_destroyed(WebWindow& window) {
  std::string label = window.label();
  {
    std::lock_guard lock(labels_mutex_);
    labels_.erase(label);
  }
  windows_.erase(label);  // deletes `window`
}

WebWindow* DesktopApp::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

bool DesktopApp::owns_view(WebKitWebView* view) const {
  for (const auto& [label, window] : windows_) {
    if (window->view() == view) return true;
  }
  return false;
}

}  // namespace quarn::shell::gtk
