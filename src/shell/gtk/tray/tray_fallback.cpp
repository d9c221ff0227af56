/*
 * Swaps the two class hooks through which an AppIndicator shows a GtkStatusIcon where no indicator
 * host takes it. The hooks sit on the class and so serve every indicator, while the image path is
 * kept on each indicator as object data. The path is read only when the icon is made, so it has to
 * be set before the fallback starts.
 */
#include "shell/gtk/tray/tray_fallback.hpp"

#include <gtk/gtk.h>

#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/main_thread_check.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr const char* image_key = "quarn-fallback-image";

void open_menu(AppIndicator* indicator) {
  GtkMenu* menu = app_indicator_get_menu(indicator);
  // With no event given, GTK takes the current one, here the click or key press behind the signal.
  if (menu) gtk_menu_popup_at_pointer(menu, nullptr);
}

void on_activate(GtkStatusIcon*, gpointer indicator) {
  open_menu(static_cast<AppIndicator*>(indicator));
}

void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer indicator) {
  open_menu(static_cast<AppIndicator*>(indicator));
}

// GtkStatusIcon is deprecated, yet it is what XEmbed trays show.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GtkStatusIcon* make_fallback(AppIndicator* indicator) {
  auto* image = static_cast<const char*>(g_object_get_data(G_OBJECT(indicator), image_key));
  GtkStatusIcon* icon = image ? gtk_status_icon_new_from_file(image) : gtk_status_icon_new();
  if (const gchar* title = app_indicator_get_title(indicator)) {
    gtk_status_icon_set_title(icon, title);
    gtk_status_icon_set_tooltip_text(icon, title);
  }
  g_signal_connect(icon, "activate", G_CALLBACK(on_activate), indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_popup_menu), indicator);
  gtk_status_icon_set_visible(icon, TRUE);
  return icon;
}

// Takes back the reference `make_fallback` handed to the indicator.
void remove_fallback(AppIndicator* indicator, GtkStatusIcon* icon) {
  // Held until the function returns, so the icon outlives the two calls below.
  auto ours = adopt(icon);
  g_signal_handlers_disconnect_by_data(icon, indicator);
  gtk_status_icon_set_visible(icon, FALSE);
}
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

void use_own_tray_fallback() {
  QUARN_MAIN_THREAD_ONLY();
  // The class reference is kept: the class must outlive every indicator anyway.
  static const bool replaced = [] {
    auto* indicator_class = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
    indicator_class->fallback = &make_fallback;
    indicator_class->unfallback = &remove_fallback;
    return true;
  }();
  (void)replaced;
}

void set_fallback_image(AppIndicator* indicator, const std::filesystem::path& file) {
  QUARN_MAIN_THREAD_ONLY();
  // The indicator keeps its own copy of the path, freed when another replaces it or the indicator
  // is finalized.
  g_object_set_data_full(G_OBJECT(indicator), image_key, g_strdup(file.c_str()), g_free);
}

}  // namespace quarn::shell::gtk
