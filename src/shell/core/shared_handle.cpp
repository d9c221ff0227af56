/*
 * Passes calls on to an application that may end while other threads still hold this handle. Each
 * forwarded call takes mutex_ shared, tests app_ and keeps the lock until the application returns.
 * end takes the lock alone and clears the pointer, after which those calls fail or return nothing.
 * Calls to the queue go around the lock and depend only on the queue's own state.
 */
#include "shell/core/shared_handle.hpp"

#include <mutex>
#include <utility>

#include "shell/messages.hpp"

namespace quarn::shell {

SharedHandle::SharedHandle(AppHandle& app, std::shared_ptr<MainThreadQueue> queue,
                           std::shared_ptr<ManagedState> state, std::shared_ptr<BlockingPool> pool)
    : app_(&app), queue_(std::move(queue)), state_(std::move(state)), pool_(std::move(pool)) {}

void SharedHandle::end() {
  // Waits for every shared holder, so a call passed on by this handle must not itself call end: it
  // would wait for itself.
  std::unique_lock lock(mutex_);
  app_ = nullptr;
}

Result<void> SharedHandle::emit(std::string_view event, const Json& payload) {
  std::shared_lock lock(mutex_);
  // Tested under the lock that the call below still holds, so app_ cannot be cleared in between.
  if (!app_) return fail(messages::loop_stopped);
  return app_->emit(event, payload);
}

void SharedHandle::request_exit(int status) {
  std::shared_lock lock(mutex_);
  if (app_) app_->request_exit(status);
}

std::shared_ptr<Window> SharedHandle::window(std::string_view label) {
  std::shared_lock lock(mutex_);
  // The lock covers the lookup only; the caller uses the returned window without it.
  return app_ ? app_->window(label) : nullptr;
}

std::optional<std::filesystem::path> SharedHandle::resource_dir() {
  std::shared_lock lock(mutex_);
  return app_ ? app_->resource_dir() : std::nullopt;
}

bool SharedHandle::run_here_or_enqueue(std::function<void()> work) {
  return queue_->run_here_or_enqueue(std::move(work));  // the queue outlives the application
}

bool SharedHandle::run_and_wait(std::function<void()> work) {
  // Takes no lock, since this can block until the main thread runs the work; if that thread were
  // waiting in end, a shared lock here would stop both.
  return queue_->run_and_wait(std::move(work));
}

Result<std::shared_ptr<Notifier>> SharedHandle::create_notifier(NoticeActionHandler on_action) {
  std::shared_lock lock(mutex_);
  if (!app_) return fail(messages::loop_stopped);
  return app_->create_notifier(std::move(on_action));
}

Result<std::shared_ptr<MenuItem>> SharedHandle::create_menu_item(std::string id, std::string text,
                                                                 bool enabled) {
  // The call runs on the caller's thread; the handle does not hop to the main thread.
  std::shared_lock lock(mutex_);
  if (!app_) return fail(messages::loop_stopped);
  return app_->create_menu_item(std::move(id), std::move(text), enabled);
}

Result<std::shared_ptr<Menu>> SharedHandle::create_menu(
    const std::vector<std::shared_ptr<MenuItem>>& items) {
  std::shared_lock lock(mutex_);
  if (!app_) return fail(messages::loop_stopped);
  return app_->create_menu(items);
}

Result<void> SharedHandle::create_tray_icon(TrayIconOptions options) {
  std::shared_lock lock(mutex_);
  if (!app_) return fail(messages::loop_stopped);
  return app_->create_tray_icon(std::move(options));
}

}  // namespace quarn::shell
