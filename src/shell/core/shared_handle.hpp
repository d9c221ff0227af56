#pragma once
// The handle that AppHandle::share gives out: what a worker thread or a continuation holds
// instead of the application itself. While the application runs, each call is passed on to it;
// once it has ended, calls fail as they do after the end (emit fails, window is null,
// request_exit does nothing, resource_dir is nothing, the tray and notifier calls fail), and the
// end waits for calls in progress, so no thread is inside the application while it goes. The
// managed state, the blocking pool and the main-thread queue are held here as well: they stay
// usable (the pool and the queue refusing work) until the last handle lets go.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/app_handle.hpp"

namespace quarn::shell {

class SharedHandle final : public AppHandle, public std::enable_shared_from_this<SharedHandle> {
 public:
  // `app` must stay valid until `end` has run.
  SharedHandle(AppHandle& app, std::shared_ptr<MainThreadQueue> queue,
               std::shared_ptr<ManagedState> state, std::shared_ptr<BlockingPool> pool);

  // Once the application has ended (its queue stopped): later calls fail; returns once no call
  // is in progress. Any thread but one inside a call of this handle.
  void end();

  Result<void> emit(std::string_view event, const Json& payload) override;
  void request_exit(int status) override;
  [[nodiscard]] std::shared_ptr<Window> window(std::string_view label) override;
  [[nodiscard]] ManagedState& state() override { return *state_; }
  [[nodiscard]] std::optional<std::filesystem::path> resource_dir() override;
  bool run_here_or_enqueue(std::function<void()> work) override;
  bool run_and_wait(std::function<void()> work) override;
  [[nodiscard]] BlockingPool& blocking_pool() override { return *pool_; }
  [[nodiscard]] std::shared_ptr<AppHandle> share() override { return shared_from_this(); }
  [[nodiscard]] Result<std::shared_ptr<Notifier>> create_notifier(
      NoticeActionHandler on_action) override;
  [[nodiscard]] Result<std::shared_ptr<MenuItem>> create_menu_item(std::string id, std::string text,
                                                                   bool enabled) override;
  [[nodiscard]] Result<std::shared_ptr<Menu>> create_menu(
      const std::vector<std::shared_ptr<MenuItem>>& items) override;
  [[nodiscard]] Result<void> create_tray_icon(TrayIconOptions options) override;

 private:
  mutable std::shared_mutex mutex_;  // held shared by every call passed on, alone by `end`
  AppHandle* app_;                   // null once ended
  std::shared_ptr<MainThreadQueue> queue_;
  std::shared_ptr<ManagedState> state_;
  std::shared_ptr<BlockingPool> pool_;
};

}  // namespace quarn::shell
