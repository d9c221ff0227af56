// The application's calls that check where and how they are called before a backend's hook
// does the platform's part: the main-thread hops, the tray and the notices.
#include "base/result.hpp"
#include "shell/core/app_core.hpp"
#include "shell/messages.hpp"

namespace quarn::shell {

// On the main thread the queue runs the work before this returns; from another thread it is only
// queued, and false means it was refused.
bool AppCore::run_here_or_enqueue(std::function<void()> work) {
  return queue_->run_here_or_enqueue(std::move(work));
}

bool AppCore::run_and_wait(std::function<void()> work) {
  return queue_->run_and_wait(std::move(work));
}

// Off the main thread this fails at once rather than hopping over, so a worker has to wrap the
// call in run_and_wait or run_here_or_enqueue. The arguments are moved only after the check has
// passed.
Result<std::shared_ptr<MenuItem>> AppCore::create_menu_item(std::string id, std::string text,
                                                            bool enabled) {
  if (!queue_->on_main_thread()) {
    return fail(messages::not_main_thread);
  }
  return create_menu_item_impl(std::move(id), std::move(text), enabled);
}

Result<std::shared_ptr<Menu>> AppCore::create_menu(
    const std::vector<std::shared_ptr<MenuItem>>& items) {
  if (!queue_->on_main_thread()) {
    return fail(messages::not_main_thread);
  }
  return create_menu_impl(items);
}

Result<std::shared_ptr<Notifier>> AppCore::create_notifier(NoticeActionHandler on_action) {
  if (!queue_->on_main_thread()) {
    return fail(messages::not_main_thread);
  }
  return create_notifier_impl(std::move(on_action));
}

Result<void> AppCore::create_tray_icon(TrayIconOptions options) {
  if (!queue_->on_main_thread()) {
    return fail(messages::not_main_thread);
  }
  // Read after the thread check, so the flag is only touched on the main thread and needs no lock.
  if (tray_icon_made_) return fail(messages::tray_exists);
  // The attention image is checked only when options.attention is set; otherwise its size and
  // pixels are ignored.
  if (!options.image.pixels_match_size() ||
      (options.attention && !options.attention_image.pixels_match_size())) {
    return fail(messages::bad_tray_image);
  }
  auto made = create_tray_icon_impl(std::move(options));
  // Set only on success, so a failed attempt can be repeated.
  if (made) tray_icon_made_ = true;
  return made;
}

}  // namespace quarn::shell
