/*
 * Turns show, focus and hide into tasks on the main-thread queue, each changing the state under
 * the mutex and recording the outcome. Success means that the task was taken, not that it has run,
 * so a caller on another thread waits on requests() for the effect.
 */
#include "fake/fake_window.hpp"

#include "base/result.hpp"
#include "shell/messages.hpp"

namespace quarn::shell::fake {

FakeWindow::FakeWindow(std::shared_ptr<MainThreadQueue> queue, std::string label, bool visible,
                       bool focused)
    : queue_(std::move(queue)), label_(std::move(label)), visible_(visible), focused_(focused) {}

Result<void> FakeWindow::show() { return carry_out(WindowRequest::show); }
Result<void> FakeWindow::focus() { return carry_out(WindowRequest::focus); }
Result<void> FakeWindow::hide() { return carry_out(WindowRequest::hide); }

bool FakeWindow::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

bool FakeWindow::focused() const {
  std::lock_guard lock(mutex_);
  return focused_;
}

// The task holds self, so the window lives until the task has run, even if the application has
// dropped it.
Result<void> FakeWindow::carry_out(WindowRequest request) {
  // The window is changed on the main thread only, like a real one.
  bool taken = queue_->run_here_or_enqueue([this, self = shared_from_this(), request] {
    CarriedOut done{};
    {
      std::lock_guard lock(mutex_);
      switch (request) {
        case WindowRequest::show:
          visible_ = true;
          break;
        case WindowRequest::focus:
          // Focus takes effect only on a visible window.
          if (visible_) focused_ = true;
          break;
        case WindowRequest::hide:
          visible_ = false;
          focused_ = false;
          break;
      }
      // Taken under the same lock as the change, so the record shows exactly this request's
      // outcome, including a focus that had no effect.
      done = CarriedOut{request, visible_, focused_};
    }
    requests_.add(done);
  });
  if (!taken) return fail(messages::loop_stopped);
  return {};
}

}  // namespace quarn::shell::fake
