#pragma once
// A window of the fake shell: no display, only its state and the requests it carried out, in the
// order the event loop carried them out.
#include <memory>
#include <mutex>
#include <string>

#include "base/result.hpp"
#include "fake/recorder.hpp"
#include "shell/main_thread_queue.hpp"
#include "shell/window.hpp"

namespace quarn::shell::fake {

enum class WindowRequest { show, focus, hide };

struct CarriedOut {
  WindowRequest request;
  bool visible_after;
  bool focused_after;
  friend bool operator==(const CarriedOut&, const CarriedOut&) = default;
};

class FakeWindow final : public Window, public std::enable_shared_from_this<FakeWindow> {
 public:
  FakeWindow(std::shared_ptr<MainThreadQueue> queue, std::string label, bool visible, bool focused);

  [[nodiscard]] const std::string& label() const override { return label_; }
  Result<void> show() override;
  Result<void> focus() override;
  Result<void> hide() override;

  [[nodiscard]] bool visible() const;
  [[nodiscard]] bool focused() const;
  [[nodiscard]] const Recorder<CarriedOut>& requests() const { return requests_; }

 private:
  Result<void> carry_out(WindowRequest request);

  std::shared_ptr<MainThreadQueue> queue_;
  std::string label_;
  mutable std::mutex mutex_;
  bool visible_;
  bool focused_;
  Recorder<CarriedOut> requests_;
};

}  // namespace quarn::shell::fake
