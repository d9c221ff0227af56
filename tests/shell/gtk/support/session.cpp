/*
 * Builds an application around a bridge handler and runs its loop while a driver thread acts on
 * it. Page reports go from the handler into `Reports`, where the driver waits for them by key.
 * When the driver returns, `run` marks it finished, requests an exit and starts a watchdog that
 * ends the process if the loop goes on. The window lookups belong on the main thread, while
 * `eventually` sleeps and so belongs on the driver's.
 */
#include "support/session.hpp"

#include <gdk/gdkx.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace quarn::gui_test {

namespace {

constexpr auto loop_end_limit = 15s;

// A one-way latch: once set it stays set, so a wait that begins after `set` returns true at once.
class Flag {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  [[nodiscard]] bool wait_for(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace

void Reports::put(const std::string& key, Json value) {
  {
    std::lock_guard lock(mutex_);
    // A later report under the same key replaces the earlier value.
    values_[key] = std::move(value);
  }
  changed_.notify_all();
}

std::optional<Json> Reports::wait(const std::string& key, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The value stays in the map after a wait, so a second wait for the same key returns at once
  // with what is stored.
  if (!changed_.wait_for(lock, limit, [&] { return values_.contains(key); })) return std::nullopt;
  return values_.at(key);
}

std::optional<Json> Reports::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

Session::Session(shell::Context context, SessionOptions options, shell::Backend backend) {
  auto reports = reports_;
  auto commands = std::move(options.commands);
  shell::Builder builder;
  builder.invoke_handler([reports, commands](shell::AppHandle& app, shell::Invocation& call) {
    // Tested before the map, so a command registered as "report" is not reached.
    if (call.name == "report") {
      reports->put(call.args.value("key", std::string()), call.args.value("value", Json()));
      call.reply.resolve(Json());
      return true;
    }
    auto it = commands.find(call.name);
    if (it == commands.end()) return false;
    it->second(app, call);
    return true;
  });
  if (options.setup) builder.setup(std::move(options.setup));
  if (options.window_events) builder.on_window_event(std::move(options.window_events));
  auto built = std::move(builder).build(backend, std::move(context));
  if (!built) throw std::runtime_error("cannot build the application: " + built.error());
  app_ = std::move(*built);
}

int Session::run(std::function<void(shell::AppHandle&)> driver,
                 shell::RunEventHandler on_run_event) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  shell::AppHandle& handle = app_->handle();
  auto ended = std::make_shared<Flag>();
  std::thread driving([&handle, finished, ended, driver = std::move(driver)] {
    driver(handle);
    // Stored before the exit request, so the run-event handler already sees it when that request
    // arrives.
    finished->store(true);
    handle.request_exit(driver_done);
    // A loop that outlives an exit request nothing holds is a broken exit path: fail now, not
    // at the runner's limit (the loop cannot be ended from here, so the process ends).
    if (!ended->wait_for(loop_end_limit)) {
      std::fprintf(stderr, "FAILED: the loop still ran %lld s after an unheld exit request\n",
                   static_cast<long long>(loop_end_limit.count()));
      // `_Exit` does not flush stdio buffers, so this is done by hand.
      std::fflush(nullptr);
      std::_Exit(1);
    }
  });
  int status = app_->run([finished, on_run_event](shell::AppHandle& app, shell::RunEvent& event) {
    bool ours = finished->load() && event.exit_status == driver_done &&
                event.kind != shell::RunEvent::Kind::ready;
    if (!ours && on_run_event) on_run_event(app, event);
  });
  // Set before the join: otherwise the driving thread would wait out its 15 seconds and end the
  // process.
  ended->set();
  driving.join();
  return status;
}

GtkWindow* find_toplevel(const std::string& title) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = toplevels; it; it = it->next) {
    auto* window = GTK_WINDOW(it->data);
    const char* its_title = gtk_window_get_title(window);
    // There is no early exit, so the last of several windows with the same title wins.
    if (its_title && title == its_title) found = window;
  }
  g_list_free(toplevels);
  return found;
}

unsigned long x_window_of(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return 0;
  return gdk_x11_window_get_xid(gdk_window);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so even a zero limit tests it once.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(25ms);
  }
  return true;
}

}  // namespace quarn::gui_test
