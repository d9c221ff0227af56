#pragma once
// The main-thread queue on the GLib main loop: a queue that needs running wakes the loop with
// one idle source, which runs everything queued so far.
#include <memory>

#include "shell/main_thread_queue.hpp"

namespace quarn::shell::gtk {

class MainLoopQueue final : public MainThreadQueue {
 public:
  // The calling thread becomes the main thread; its default main context runs the work.
  [[nodiscard]] static std::shared_ptr<MainThreadQueue> create();

 private:
  MainLoopQueue() = default;
  void wake() override;
  static int run(void* self);  // a GSourceFunc
};

}  // namespace quarn::shell::gtk
