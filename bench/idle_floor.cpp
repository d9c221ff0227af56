// The floor for the idle benchmark: the least a program can spend doing what the control app does
// for its page at rest. One web view, set up as the app sets up its engine, shows the control page;
// a thread that sleeps 2 s between rounds, as the status monitor does, hands the main loop the
// very script the app evaluates to deliver a status event (same text, same size), through an idle
// source as the app's main-thread queue does. A stand-in bridge, injected as the app injects its
// own, hands the page the same record at load and passes each delivery to the page's handler, so
// the page renders the same texts. What the floor leaves out is the rest of the app's work: the
// query to the agent, the tray's status line and the native side of the bridge.
//
//   idle_floor --record RECORD-FILE PAGE-FILE
//     RECORD-FILE  the agent's status record, compact JSON with sorted keys (as the app writes)
#include <gtk/gtk.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr auto monitor_sleep = std::chrono::seconds(2);

[[noreturn]] void usage() {
  std::fputs("usage: idle_floor --record RECORD-FILE PAGE-FILE\n", stderr);
  std::exit(2);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "idle_floor: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string out = text.str();
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The app's delivery script for its status event, character for character.
std::string delivery_script(const std::string& record) {
  return "window.quarnBridge && window.quarnBridge.__dispatch(\"quarn-status\", " + record + ");";
}

// Answers the page's status request with the record and keeps its listeners, so a delivery reaches
// the page's handler as in the app; anything else the page asks is refused.
std::string stand_in_bridge(const std::string& record) {
  return "(() => {\n"
         "  const record = " +
         record +
         ";\n"
         "  const listeners = new Map();\n"
         "  const bridge = {\n"
         "    invoke: (name) =>\n"
         "      name === 'get_status' ? Promise.resolve(record) : Promise.reject('not here'),\n"
         "    listen: (event, handler) => {\n"
         "      listeners.set(event, handler);\n"
         "      return Promise.resolve(() => Promise.resolve());\n"
         "    },\n"
         "  };\n"
         "  Object.defineProperty(bridge, '__dispatch', {\n"
         "    value: (event, payload) => {\n"
         "      const handler = listeners.get(event);\n"
         "      if (handler) handler({ event, id: 1, payload });\n"
         "    },\n"
         "  });\n"
         "  Object.defineProperty(window, 'quarnBridge', { value: Object.freeze(bridge) });\n"
         "})();\n";
}

struct Delivery {
  WebKitWebView* view;
  const std::string* script;
};

gboolean deliver(gpointer data) {
  const auto* delivery = static_cast<const Delivery*>(data);
  webkit_web_view_evaluate_javascript(delivery->view, delivery->script->c_str(),
                                      static_cast<gssize>(delivery->script->size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

void on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::fprintf(stderr, "idle_floor: cannot load %s: %s\n", uri, error->message);
  std::exit(1);
}

void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
  std::fputs("idle_floor: the web process ended\n", stderr);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // As the app: the engine's memory-pressure poller stays off unless switched on from outside.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
  gtk_init(&argc, &argv);
  if (argc != 4 || std::string_view(argv[1]) != "--record") usage();
  const std::string record = read_file(argv[2]);
  const std::string page = argv[3];
  const std::string script = delivery_script(record);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge =
      webkit_user_script_new(stand_in_bridge(record).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_gone), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Idle floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 440, 450);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gchar* uri = g_filename_to_uri(page.c_str(), nullptr, nullptr);
  if (uri == nullptr) usage();
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);

  // Lives until the process ends, as the app's monitor does; the delivery outlives every round.
  static const Delivery delivery{WEBKIT_WEB_VIEW(view), &script};
  std::thread([] {
    pthread_setname_np(pthread_self(), "floor-monitor");
    for (;;) {
      g_idle_add_full(G_PRIORITY_DEFAULT, deliver, const_cast<Delivery*>(&delivery), nullptr);
      std::this_thread::sleep_for(monitor_sleep);
    }
  }).detach();

  gtk_main();
  return 0;
}
