/*
 * Appends shows and withdrawals to one recorder on the caller's thread, while pick queues the
 * action handler for the main thread.
 */
#include "fake/fake_notifier.hpp"

namespace quarn::shell::fake {

FakeNotifier::FakeNotifier(AppHandle& app, std::shared_ptr<MainThreadQueue> queue,
                           NoticeActionHandler on_action)
    : app_(app), queue_(std::move(queue)), on_action_(std::move(on_action)) {}

void FakeNotifier::show(Notice notice) {
  calls_.add(NoticeCall{.kind = NoticeCall::Kind::show, .notice = std::move(notice)});
}

void FakeNotifier::withdraw() {
  calls_.add(NoticeCall{.kind = NoticeCall::Kind::withdraw, .notice = {}});
}

bool FakeNotifier::pick(std::string action_id) {
  return queue_->enqueue([this, action_id = std::move(action_id)] {
    // With an empty handler nothing is called, yet pick still returns true because the task was
    // taken.
    if (on_action_) on_action_(app_, action_id);
  });
}

}  // namespace quarn::shell::fake
