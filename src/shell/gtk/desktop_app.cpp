#include "shell/gtk/desktop_app.hpp"

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/engine_sandbox.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/messages.hpp"
#include "shell/gtk/paths.hpp"
#include "shell/gtk/process_setup.hpp"
#include "shell/gtk/public/gtk_backend.hpp"
#include "shell/gtk/window_handle.hpp"

namespace quarn::shell {

Result<std::unique_ptr<App>> gtk_backend(Handlers handlers, Context context) {
  auto ready = gtk::set_up_process(context.product_name);
  if (!ready) return std::unexpected(ready.error());
  return std::make_unique<gtk::DesktopApp>(std::move(handlers), std::move(context),
                                           std::move(ready->silent_bus));
}

}  // namespace quarn::shell

namespace quarn::shell::gtk {
namespace {

// Nothing waits on a claim made once a late bus answered (the app runs already): a bus still
// busy from its slow start gets as long as a bus call does.
constexpr std::chrono::seconds late_claim_limit{25};

}  // namespace

DesktopApp::DesktopApp(Handlers handlers, Context context, std::optional<std::string> silent_bus)
    : AppCore(std::move(handlers), std::move(context), MainLoopQueue::create(),
              std::make_unique<BlockingPool>()),
      assets_(this->context(), [this](WebKitWebView* view) { return windows_.owns_view(view); }),
      bridge_(page_route(), queue()),
      // The pages are compiled in: nothing of theirs (cache, storage, cookies) is kept on disk.
      web_context_(adopt(webkit_web_context_new_ephemeral())),
      silent_bus_(std::move(silent_bus)) {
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

DesktopApp::~DesktopApp() {
  queue()->stop();
  tear_down_impl();
}

void DesktopApp::run_loop_impl() {
  glib_loop_.reset(g_main_loop_new(nullptr, FALSE));
  // Decided on the running loop, before the windows, the setup step (the agent's probe and
  // start) and the tray: a later launch in the session only brings the running instance's
  // windows forward.
  instance_ = SessionInstance::claim(
      context().identifier, [this] { bring_windows_forward(); },
      [this](SessionInstance::Role role) { claimed(role); });
  if (silent_bus_) {
    late_bus_ = LateSessionBus::wait_for(*silent_bus_, [queue = queue(), this] {
      (void)queue->enqueue([this] { session_bus_came(); });
    });
  }
  g_main_loop_run(glib_loop_.get());
  glib_loop_.reset();
}

void DesktopApp::end_loop_impl() { g_main_loop_quit(glib_loop_.get()); }

void DesktopApp::claimed(SessionInstance::Role role) {
  if (role == SessionInstance::Role::forwarded) {
    end_loop_impl();  // status 0, and nothing of this launch was shown or started
    return;
  }
  // From the loop itself rather than inside the bus's answer.
  g_idle_add_full(G_PRIORITY_HIGH, &DesktopApp::on_claimed_owner, this, nullptr);
}

// A bus that was silent at start answers now: what needs it comes as it would have at start,
// without a restart. The claim is made afresh (this launch runs, so it owns the name or, where
// another launch of the same slow span took it first, runs on beside it); the notifier connects;
// the tray icon is made again, on the bus this time.
void DesktopApp::session_bus_came() {
  late_bus_.reset();
  use_session_bus_again(*silent_bus_);
  silent_bus_.reset();
  if (instance_ && instance_->role() == SessionInstance::Role::alone) {
    instance_ = SessionInstance::claim(
        context().identifier, [this] { bring_windows_forward(); }, [](SessionInstance::Role) {},
        late_claim_limit);
  }
  if (notifier_) notifier_->start();
  if (tray_options_) {
    tray_.reset();
    if (auto icon = TrayIcon::create(*this, *tray_options_)) tray_ = std::move(*icon);
  }
}

gboolean DesktopApp::on_claimed_owner(gpointer self) {
  static_cast<DesktopApp*>(self)->start_up();
  return G_SOURCE_REMOVE;
}

// As the tray's "open" does: shown, then focused; the window-event handler is told, so what it
// keeps about the window (put away by the close policy, say) follows.
void DesktopApp::bring_windows_forward() {
  windows_.bring_forward();
  // Looked up afresh: a handler may end a window.
  for (const auto& label : windows_.labels()) {
    if (WebWindow* window = windows_.find_window(label)) {
      window_event(*window, WindowEvent::Kind::shown);
    }
  }
}

Result<void> DesktopApp::create_windows_impl() {
  auto created = windows_.create(context().windows, web_context_.get(), *this);
  if (!created) return created;
  // From here on a screen reader that comes later gets the pages on new web processes.
  screen_readers_ = ScreenReaderWatch::start([this] { restart_web_processes(); });
  return created;
}

// Each page is loaded anew and asks for the state itself: nothing shown before is replayed.
void DesktopApp::restart_web_processes() {
  for (const auto& label : windows_.labels()) {
    if (WebWindow* window = windows_.find_window(label)) window->page().restart_web_process();
  }
}

void DesktopApp::tear_down_impl() {
  if (torn_down_) return;
  torn_down_ = true;
  // A notice must not outlive the process that acts on its button.
  if (notifier_) notifier_->withdraw_at_exit();
  notifier_.reset();
  late_bus_.reset();
  tray_.reset();
  instance_.reset();
  screen_readers_.reset();
  windows_.clear();
}

void DesktopApp::deliver_event_impl(const std::optional<std::string>& label, std::string_view event,
                                    const Json& payload) {
  windows_.deliver(label, event_delivery_script(event, payload));
}

std::shared_ptr<Window> DesktopApp::window_impl(std::string_view label) {
  if (!windows_.contains(label)) return nullptr;
  return std::make_shared<WindowHandle>(std::string(label), queue(), windows_);
}

std::optional<WindowFacts> DesktopApp::window_facts_impl(std::string_view label) {
  return windows_.facts(label);
}

std::optional<std::filesystem::path> DesktopApp::resource_dir() {
  auto executable = executable_path();
  if (!executable) return std::nullopt;
  return resource_dir_for(*executable);
}

Result<std::shared_ptr<MenuItem>> DesktopApp::create_menu_item_impl(std::string id,
                                                                    std::string text,
                                                                    bool enabled) {
  return MenuItemHandle::create(queue(), std::move(id), std::move(text), enabled);
}

Result<std::shared_ptr<Menu>> DesktopApp::create_menu_impl(
    const std::vector<std::shared_ptr<MenuItem>>& items) {
  auto menu = MenuHandle::create(*this, queue(), items);
  if (!menu) return std::unexpected(menu.error());
  return std::shared_ptr<Menu>(std::move(*menu));
}

Result<void> DesktopApp::create_tray_icon_impl(TrayIconOptions options) {
  if (silent_bus_) tray_options_ = options;  // made again once the bus comes
  auto icon = TrayIcon::create(*this, std::move(options));
  if (!icon) return std::unexpected(icon.error());
  tray_ = std::move(*icon);
  return {};
}

std::shared_ptr<Notifier> DesktopApp::create_notifier_impl(NoticeActionHandler on_action) {
  auto notifier = std::make_shared<DesktopNotifier>(*this, std::move(on_action));
  notifier->start();
  // The one whose notice is withdrawn at the end is the latest.
  notifier_ = notifier;
  return notifier;
}

bool DesktopApp::close_requested(WebWindow& window) {
  WindowHandle handle(window.label(), queue(), windows_);
  return window_close_requested(handle);
}

void DesktopApp::window_event(WebWindow& window, WindowEvent::Kind kind) {
  WindowHandle handle(window.label(), queue(), windows_);
  window_changed(handle, kind);
}

void DesktopApp::page_message(WebWindow& window, JSCValue* message,
                              WebKitScriptMessageReply* reply) {
  bridge_.answer(window, message, reply);
}

void DesktopApp::window_destroyed(WebWindow& window) {
  windows_.forget(window.label());  // deletes `window`
}

}  // namespace quarn::shell::gtk
