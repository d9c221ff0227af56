/*
 * Builds GTK menu items and joins them into one menu whose clicks all go through a single shared
 * route. Each item keeps its id and route in a core that its widget's signal also holds, and a
 * menu points the cores of its items at its own route. The route starts without a handler, so one
 * set later through the menu reaches every item at once.
 */
#include "shell/gtk/tray/tray_menu.hpp"

#include "base/result.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/main_thread_check.hpp"
#include "shell/gtk/messages.hpp"
#include "shell/messages.hpp"

namespace quarn::shell::gtk {
namespace {

void on_activate(GtkMenuItem*, gpointer data) {
  const auto& core = *static_cast<std::shared_ptr<MenuItemHandle::Core>*>(data);
  // Clicks are dropped while the item is in no menu or its menu has no handler yet.
  if (!core->route || !core->route->handler || !core->route->app) return;
  // An exception must not unwind through GTK's C frames, which call this.
  try {
    core->route->handler(*core->route->app, core->id);
  } catch (...) {
    // A click has no one to report to.
  }
}

}  // namespace

// A menu also lives in its own popup window, so it is destroyed, not only released.
void destroy_menu(GtkWidget* menu) {
  QUARN_MAIN_THREAD_ONLY();
  // Takes over the caller's reference, so the widget stays valid through the destroy call and is
  // released on return.
  ObjectPtr<GtkWidget> ours(menu);
  gtk_widget_destroy(menu);
}

MenuItemHandle::MenuItemHandle(std::shared_ptr<MainThreadQueue> queue, GtkWidget* widget,
                               std::shared_ptr<Core> core)
    : queue_(queue), widget_(queue, widget), core_(std::move(core)) {}

std::shared_ptr<MenuItemHandle> MenuItemHandle::create(std::shared_ptr<MainThreadQueue> queue,
                                                       std::string id, std::string text,
                                                       bool enabled) {
  QUARN_MAIN_THREAD_ONLY();
  // A new widget's reference is floating; sinking it makes it ours, and a menu that later takes
  // the item adds its own.
  GtkWidget* widget = GTK_WIDGET(g_object_ref_sink(gtk_menu_item_new_with_label(text.c_str())));
  gtk_widget_set_sensitive(widget, enabled ? TRUE : FALSE);
  gtk_widget_show(widget);
  auto core = std::make_shared<Core>(Core{std::move(id), nullptr});
  // The signal owns its own share of the core, freed with the closure, so a click still finds its
  // id and route after the handle is dropped while the menu keeps the widget.
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(&on_activate), new std::shared_ptr<Core>(core),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Core>*>(data); },
      GConnectFlags{});
  return std::shared_ptr<MenuItemHandle>(new MenuItemHandle(std::move(queue), widget, core));
}

Result<void> MenuItemHandle::set_text(std::string text) {
  GtkWidget* widget = widget_.get();
  bool done = queue_->run_and_wait([widget, text = std::move(text)] {
    // An unchanged label is left alone: setting it would send the menu's layout over D-Bus again.
    const char* current = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
    if (current == nullptr || text != current) {
      gtk_menu_item_set_label(GTK_MENU_ITEM(widget), text.c_str());
    }
  });
  if (!done) return fail(shell::messages::loop_stopped);
  return {};
}

MenuHandle::MenuHandle(std::shared_ptr<MainThreadQueue> queue, GtkWidget* widget,
                       std::shared_ptr<ClickRoute> route)
    : queue_(queue), widget_(queue, widget), route_(std::move(route)) {}

Result<std::shared_ptr<MenuHandle>> MenuHandle::create(
    AppHandle& app, std::shared_ptr<MainThreadQueue> queue,
    const std::vector<std::shared_ptr<MenuItem>>& items) {
  QUARN_MAIN_THREAD_ONLY();
  std::vector<MenuItemHandle*> ours;
  // All items are checked before any is changed, so a failure leaves them free for another menu.
  for (const auto& item : items) {
    auto* gtk_item = dynamic_cast<MenuItemHandle*>(item.get());
    if (!gtk_item) return fail(messages::foreign_item);
    // An item counts as in a menu only once routed below, so a repeat within this list, such as a,
    // b, a, has to be caught here.
    for (auto* earlier : ours) {
      if (earlier == gtk_item) return std::unexpected(messages::item_in_menu(gtk_item->id()));
    }
    if (gtk_item->in_menu()) return std::unexpected(messages::item_in_menu(gtk_item->id()));
    ours.push_back(gtk_item);
  }
  auto route = std::make_shared<ClickRoute>(ClickRoute{&app, nullptr});
  GtkWidget* widget = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  for (auto* item : ours) {
    gtk_menu_shell_append(GTK_MENU_SHELL(widget), item->widget());
    item->route_to(route);
  }
  gtk_widget_show(widget);
  return std::shared_ptr<MenuHandle>(new MenuHandle(std::move(queue), widget, route));
}

}  // namespace quarn::shell::gtk
