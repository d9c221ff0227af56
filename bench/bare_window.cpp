// The baseline for the start-up and footprint benchmarks: a bare WebKitGTK window of the control
// window's size that loads one static page, with WebKit's defaults unless a switch changes one.
//
//   bare_window [--accel never|always|on-demand] [--cache viewer|browser|web-browser]
//               [--no-webgl] [--no-page-cache] [--ephemeral] PAGE-FILE
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

// An empty accel or cache means the switch was not given; main then skips the setter, so WebKit's
// own default stays in force.
struct Switches {
  std::optional<WebKitHardwareAccelerationPolicy> accel;
  std::optional<WebKitCacheModel> cache;
  bool no_webgl = false;
  bool no_page_cache = false;
  bool ephemeral = false;
  std::string page;
};

[[noreturn]] void usage() {
  std::fputs(
      "usage: bare_window [--accel never|always|on-demand] [--cache viewer|browser|"
      "web-browser] [--no-webgl] [--no-page-cache] [--ephemeral] PAGE-FILE\n",
      stderr);
  std::exit(2);
}

// Walks argv once. For "--cache viewer a.html", i is 1 at the switch, value() moves it to 2, and
// the loop's step to 3 makes a.html the page. A repeated switch keeps its last value, while a
// second page ends in usage(), as does a page name that starts with a dash.
Switches read_switches(int argc, char** argv) {
  Switches out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Captures i by reference, so taking a value also steps the loop past it; otherwise "viewer"
    // would be read next as the page file.
    const auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (arg == "--accel") {
      const auto v = value();
      if (v == "never")
        out.accel = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
      else if (v == "always")
        out.accel = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
      else if (v == "on-demand")
        out.accel = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
      else
        usage();
    } else if (arg == "--cache") {
      const auto v = value();
      if (v == "viewer")
        out.cache = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
      else if (v == "browser")
        out.cache = WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
      else if (v == "web-browser")
        out.cache = WEBKIT_CACHE_MODEL_WEB_BROWSER;
      else
        usage();
    } else if (arg == "--no-webgl") {
      out.no_webgl = true;
    } else if (arg == "--no-page-cache") {
      out.no_page_cache = true;
    } else if (arg == "--ephemeral") {
      out.ephemeral = true;
    } else if (!arg.empty() && arg[0] != '-' && out.page.empty()) {
      out.page = std::string(arg);
    } else {
      usage();
    }
  }
  if (out.page.empty()) usage();
  return out;
}

// A page that cannot be shown would make every figure meaningless: say so and end.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::fprintf(stderr, "bare_window: cannot load %s: %s\n", uri, error->message);
  std::exit(1);
}

// The web process is separate from this one, so its end would otherwise leave the main loop
// running behind a dead view.
void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
  std::fputs("bare_window: the web process ended\n", stderr);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before read_switches: GTK takes the options it knows out of argv, and read_switches
  // rejects any switch it doesn't know.
  gtk_init(&argc, &argv);
  const Switches switches = read_switches(argc, argv);

  WebKitWebContext* context =
      switches.ephemeral ? webkit_web_context_new_ephemeral() : webkit_web_context_new();
  if (switches.cache) webkit_web_context_set_cache_model(context, *switches.cache);

  WebKitSettings* settings = webkit_settings_new();
  if (switches.accel) webkit_settings_set_hardware_acceleration_policy(settings, *switches.accel);
  if (switches.no_webgl) webkit_settings_set_enable_webgl(settings, FALSE);
  if (switches.no_page_cache) webkit_settings_set_enable_page_cache(settings, FALSE);

  // The web context can be set only while the view is being constructed, hence g_object_new with
  // properties.
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  // The view holds its own reference to the settings.
  g_object_unref(settings);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_gone), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), 440, 450);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gchar* uri = g_filename_to_uri(switches.page.c_str(), nullptr, nullptr);
  if (uri == nullptr) usage();
  // Only starts the load; its progress and any failure signal arrive once gtk_main runs.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);

  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
