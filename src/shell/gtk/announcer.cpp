#include "shell/gtk/announcer.hpp"

#include "shell/gtk/main_thread_check.hpp"

// An accessible object of its own class: ATK's plain object reports no state at all, and a
// screen reader drops events from an object without any.
struct QuarnAnnouncement {
  AtkObject parent;
};
struct QuarnAnnouncementClass {
  AtkObjectClass parent_class;
};

G_DEFINE_TYPE(QuarnAnnouncement, quarn_announcement, ATK_TYPE_OBJECT)

namespace {

AtkStateSet* announcement_states(AtkObject* object) {
  AtkStateSet* states = ATK_OBJECT_CLASS(quarn_announcement_parent_class)->ref_state_set(object);
  atk_state_set_add_state(states, ATK_STATE_VISIBLE);
  atk_state_set_add_state(states, ATK_STATE_SHOWING);
  return states;
}

}  // namespace

static void quarn_announcement_class_init(QuarnAnnouncementClass* type) {
  ATK_OBJECT_CLASS(type)->ref_state_set = announcement_states;
}

static void quarn_announcement_init(QuarnAnnouncement*) {}

namespace quarn::shell::gtk {

Announcer::Announcer(GtkWidget* window)
    : object_(adopt(ATK_OBJECT(g_object_new(quarn_announcement_get_type(), nullptr)))) {
  QUARN_MAIN_THREAD_ONLY();
  atk_object_set_role(object_.get(), ATK_ROLE_NOTIFICATION);
  atk_object_set_parent(object_.get(), gtk_widget_get_accessible(window));
}

void Announcer::announce(const std::vector<std::string>& texts) {
  QUARN_MAIN_THREAD_ONLY();
  std::string name;
  std::string description;
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    std::string& part = name.empty() ? name : description;
    if (!part.empty()) part += ' ';
    part += text;
  }
  if (name.empty()) return;
  // The texts first, then the showing that a screen reader answers by reading them.
  atk_object_set_name(object_.get(), name.c_str());
  atk_object_set_description(object_.get(), description.c_str());
  atk_object_notify_state_change(object_.get(), ATK_STATE_SHOWING, TRUE);
}

}  // namespace quarn::shell::gtk
