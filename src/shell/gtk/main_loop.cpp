#include "shell/gtk/main_loop.hpp"

#include <glib.h>

namespace quarn::shell::gtk {

std::shared_ptr<MainThreadQueue> MainLoopQueue::create() {
  std::shared_ptr<MainLoopQueue> queue(new MainLoopQueue());
  queue->bind_to_this_thread();
  return queue;
}

void MainLoopQueue::wake() {
  // The GLib loop does not wait on the queue: a stopped queue needs no run.
  if (!accepting()) return;
  // The source keeps the queue alive until it has run.
  g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoopQueue::run,
                  new std::shared_ptr<MainThreadQueue>(shared_from_this()), [](gpointer data) {
                    delete static_cast<std::shared_ptr<MainThreadQueue>*>(data);
                  });
}

int MainLoopQueue::run(void* self) {
  auto& queue = *static_cast<std::shared_ptr<MainThreadQueue>*>(self);
  static_cast<MainLoopQueue&>(*queue).run_due();
  return G_SOURCE_REMOVE;
}

}  // namespace quarn::shell::gtk
