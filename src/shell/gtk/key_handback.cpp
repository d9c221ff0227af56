#include "shell/gtk/key_handback.hpp"

#include "shell/gtk/main_thread_check.hpp"

namespace quarn::shell::gtk {

KeyHandback::KeyHandback(GtkWidget* view) : view_(view) {
  QUARN_MAIN_THREAD_ONLY();
  // Before the view's own handler: every pass of a press is counted. After it: runs only for a
  // press the view did not take.
  g_signal_connect(view_, "key-press-event", G_CALLBACK(&KeyHandback::on_press), this);
  g_signal_connect_after(view_, "key-press-event", G_CALLBACK(&KeyHandback::on_press_untaken),
                         this);
}

KeyHandback::~KeyHandback() {
  QUARN_MAIN_THREAD_ONLY();
  g_signal_handlers_disconnect_by_data(view_, this);
}

KeyHandback::Press* KeyHandback::find(const GdkEventKey& event) {
  for (Press& press : recent_) {
    if (press.passes > 0 && press.time == event.time && press.keyval == event.keyval &&
        press.keycode == event.hardware_keycode) {
      return &press;
    }
  }
  return nullptr;
}

gboolean KeyHandback::on_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* handback = static_cast<KeyHandback*>(self);
  if (Press* seen = handback->find(*event)) {
    ++seen->passes;
    return FALSE;
  }
  handback->recent_[handback->next_] =
      Press{event->time, event->keyval, event->hardware_keycode, 1};
  handback->next_ = (handback->next_ + 1) % handback->recent_.size();
  return FALSE;
}

gboolean KeyHandback::on_press_untaken(GtkWidget* view, GdkEventKey* event, gpointer self) {
  auto* handback = static_cast<KeyHandback*>(self);
  Press* seen = handback->find(*event);
  // A second pass is the engine's own answer: the page left the key to the toolkit.
  if (!seen || seen->passes != 1) return FALSE;
  // The page never had this one: it goes there now, and the toolkit does nothing with it.
  gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
  return TRUE;
}

}  // namespace quarn::shell::gtk
