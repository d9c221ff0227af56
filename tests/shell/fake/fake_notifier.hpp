#pragma once
// The fake shell's notifier: records every notice shown and every withdrawal, in order, and lets
// a test pick the notice's action as a person would, with the handler run on the main thread.
#include <memory>
#include <string>

#include "fake/recorder.hpp"
#include "shell/main_thread_queue.hpp"
#include "shell/notifications.hpp"

namespace quarn::shell::fake {

struct NoticeCall {
  enum class Kind { show, withdraw };
  Kind kind;
  Notice notice;  // for show
};

class FakeNotifier final : public Notifier {
 public:
  FakeNotifier(AppHandle& app, std::shared_ptr<MainThreadQueue> queue,
               NoticeActionHandler on_action);

  void show(Notice notice) override;
  void withdraw() override;

  [[nodiscard]] const Recorder<NoticeCall>& calls() const { return calls_; }
  // The person picks `action_id` on the notice; false when the loop took no more work.
  bool pick(std::string action_id);

 private:
  AppHandle& app_;
  std::shared_ptr<MainThreadQueue> queue_;
  NoticeActionHandler on_action_;
  Recorder<NoticeCall> calls_;
};

}  // namespace quarn::shell::fake
