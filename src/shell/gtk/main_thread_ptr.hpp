#pragma once
// An owner for a GTK or WebKit reference that may be dropped by any thread yet must be given back
// on the main thread: dropped elsewhere, the release hops there; dropped on the main thread, it
// runs at once. Once the loop has stopped taking work the process is ending, and a reference
// dropped by another thread is left to it.
#include <memory>
#include <utility>

#include "shell/main_thread_queue.hpp"

namespace quarn::shell::gtk {

template <class T, auto Free>
class MainThreadPtr {
 public:
  // Takes over one reference to `object`.
  MainThreadPtr(std::shared_ptr<MainThreadQueue> queue, T* object)
      : queue_(std::move(queue)), object_(object) {}
  ~MainThreadPtr() { reset(); }
  MainThreadPtr(const MainThreadPtr&) = delete;
  MainThreadPtr& operator=(const MainThreadPtr&) = delete;

  // The object itself is for the main thread only.
  [[nodiscard]] T* get() const { return object_; }

  // Any thread.
  void reset() {
    T* object = std::exchange(object_, nullptr);
    if (!object) return;
    if (queue_->on_main_thread()) {
      Free(object);
    } else {
      (void)queue_->enqueue([object] { Free(object); });
    }
  }

 private:
  std::shared_ptr<MainThreadQueue> queue_;
  T* object_;
};

}  // namespace quarn::shell::gtk
