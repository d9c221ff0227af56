#include "fake/fake_notifier.hpp"

#include "fake/fake_app.hpp"

namespace quarn::shell::fake {

FakeNotifier::FakeNotifier(AppHandle& app, std::shared_ptr<MainThreadQueue> loop,
                           NoticeActionHandler on_action)
    : app_(app), loop_(std::move(loop)), on_action_(std::move(on_action)) {}

void FakeNotifier::show(Notice notice) {
  calls_.add(NoticeCall{.kind = NoticeCall::Kind::show, .notice = std::move(notice)});
}

void FakeNotifier::withdraw() {
  calls_.add(NoticeCall{.kind = NoticeCall::Kind::withdraw, .notice = {}});
}

bool FakeNotifier::pick(std::string action_id) {
  return loop_->enqueue([this, action_id = std::move(action_id)] {
    if (on_action_) on_action_(app_, action_id);
  });
}

}  // namespace quarn::shell::fake

namespace quarn::shell {

// Linking quarn_shell_fake makes the app's notifier the fake's, kept by the fake application.
std::shared_ptr<Notifier> create_notifier(AppHandle& app, NoticeActionHandler on_action) {
  return dynamic_cast<fake::FakeApp&>(app).make_notifier(std::move(on_action));
}

}  // namespace quarn::shell
