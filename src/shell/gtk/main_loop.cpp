#include "shell/gtk/main_loop.hpp"

#include <glib.h>

namespace quarn::shell::gtk {

std::shared_ptr<MainLoop> MainLoop::create() { return std::shared_ptr<MainLoop>(new MainLoop()); }

bool MainLoop::accepting() const {
  std::lock_guard lock(mutex_);
  return accepting_;
}

bool MainLoop::enqueue(std::function<void()> work, std::function<void()> dropped) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (!accepting_) return false;
    queue_.push_back(Item{std::move(work), std::move(dropped)});
    schedule = drain_due();
  }
  if (schedule) schedule_drain();
  return true;
}

bool MainLoop::drain_due() {
  if (held_ || scheduled_ || queue_.empty()) return false;
  scheduled_ = true;
  return true;
}

void MainLoop::schedule_drain() {
  // One idle source drains everything queued so far, in order. The source keeps the loop
  // object alive until it has run.
  g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoop::drain,
                  new std::shared_ptr<MainLoop>(shared_from_this()),
                  [](gpointer data) { delete static_cast<std::shared_ptr<MainLoop>*>(data); });
}

void MainLoop::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void MainLoop::release() {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    held_ = false;
    schedule = drain_due();
  }
  if (schedule) schedule_drain();
}

bool MainLoop::post(std::function<void()> work) {
  if (!on_main_thread()) return enqueue(std::move(work));
  if (!accepting()) return false;
  try {
    work();
  } catch (...) {
    // Work handed to the loop must not unwind into GTK.
  }
  return true;
}

bool MainLoop::post_and_wait(std::function<void()> work) {
  if (on_main_thread()) return post(std::move(work));
  struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    enum { pending, ran, dropped } state = pending;
    void settle(decltype(state) to) {
      {
        std::lock_guard lock(mutex);
        state = to;
      }
      done.notify_all();
    }
  };
  auto wait = std::make_shared<Wait>();
  bool queued = enqueue(
      [wait, work = std::move(work)] {
        try {
          work();
        } catch (...) {
          // As in `post`.
        }
        wait->settle(Wait::ran);
      },
      [wait] { wait->settle(Wait::dropped); });
  if (!queued) return false;
  std::unique_lock lock(wait->mutex);
  wait->done.wait(lock, [&] { return wait->state != Wait::pending; });
  return wait->state == Wait::ran;
}

void MainLoop::stop() {
  std::deque<Item> left;
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    left.swap(queue_);
  }
  for (auto& item : left) {
    try {
      if (item.dropped) item.dropped();
    } catch (...) {
      // Dropping must finish for every item.
    }
  }
}

int MainLoop::drain(void* self) {
  (*static_cast<std::shared_ptr<MainLoop>*>(self))->run_batch();
  return G_SOURCE_REMOVE;
}

void MainLoop::run_batch() {
  std::deque<Item> batch;
  {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
    if (held_) return;  // `release` drains it
    batch.swap(queue_);
  }
  for (auto& item : batch) {
    try {
      // Work earlier in the batch may have stopped the loop (an exit that passed).
      if (accepting()) {
        item.work();
      } else if (item.dropped) {
        item.dropped();
      }
    } catch (...) {
      // As in `post`.
    }
  }
}

}  // namespace quarn::shell::gtk
