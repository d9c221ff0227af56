// The page bridge in a real web view: invoke resolving and rejecting with plain strings, text
// that survives the trip, built-in calls, replies that come from worker threads, and a window
// without permitted calls. The route's refusals and their texts are the shell's
// contract (contract_test.cpp).
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"

namespace quarn::gui_test {
namespace {

// Each call's outcome is reported under its index: {ok: value} or {error, type}.
constexpr const char* calls_script = R"js(
const calls = [
  ['echo', { a: 1, text: 'Access: checking\u2026', nested: [true, null] }],
  ['echo'],
  ['fail', {}],
  ['echo ', {}],
  ['window:close', {}],
  ['app:version'],
  ['app:identifier'],
  ['window:inner_size'],
  ['from_worker', { n: 5 }],
];
const outcomes = calls.map(([name, args], index) =>
  bridge.invoke(name, args).then(
    (value) => report(String(index), { ok: value === undefined ? 'undefined' : value }),
    (reason) => report(String(index), { error: reason, type: typeof reason })));
Promise.all(outcomes).then(() => report('done', calls.length));
)js";

// A window without permitted calls cannot report through the bridge: it shows the outcome in its
// document title instead.
constexpr const char* other_script = R"js(
window.quarnBridge.invoke('echo', { from: 'other' }).then(
  (value) => { document.title = 'ok:' + JSON.stringify(value); },
  (reason) => { document.title = typeof reason + ':' + reason; });
)js";

struct Expected {
  int index;
  Json outcome;
};

Json ok(Json value) { return Json{{"ok", std::move(value)}}; }
Json refused(const std::string& text) { return Json{{"error", text}, {"type", "string"}}; }

TEST(Bridge, CallsResolveOrRejectWithPlainText) {
  TestSite site;
  site.html("/index.html", R"(<!DOCTYPE html><title>main</title><script src="calls.js"></script>)");
  site.html("/other.html",
            R"(<!DOCTYPE html><title>other</title><script src="other.js"></script>)");
  site.script("/calls.js", std::string(report_script) + calls_script);
  site.script("/other.js", other_script);

  SessionOptions options;
  options.commands["echo"] = [](shell::AppHandle&, shell::Invocation& call) {
    call.reply.resolve(call.args);
  };
  options.commands["fail"] = [](shell::AppHandle&, shell::Invocation& call) {
    call.reply.reject("The agent did not answer in time");
  };
  options.commands["from_worker"] = [](shell::AppHandle& app, shell::Invocation& call) {
    // The page call completes later, from a blocking worker.
    app.blocking_pool().run<Json>([n = call.args.value("n", 0)] { return Json(n * 2); },
                                  [reply = call.reply](std::optional<Json> result) {
                                    reply.resolve(result.value_or(Json("no result")));
                                  });
  };
  // Only "main" has permitted calls.
  Session session(site.context({main_window(), other_window("other", "other.html")},
                               {{"main", granted_calls()}}),
                  std::move(options));

  std::vector<Expected> table{
      {0, ok(Json{{"a", 1}, {"text", "Access: checking\u2026"}, {"nested", {true, nullptr}}})},
      {1, ok(Json::object())},
      {2, refused("The agent did not answer in time")},
      {3, refused("Command echo  not found")},
      {4, refused("Command window:close not allowed on window main")},
      {5, ok("0.1.0")},
      {6, ok("com.fernsilo.quarn.control.test")},
      {7, ok(Json{{"width", 440}, {"height", 450}})},
      {8, ok(10)},
  };
  session.run([&](shell::AppHandle& app) {
    auto done = session.reports().wait("done");
    ASSERT_TRUE(done);
    ASSERT_EQ(*done, Json(table.size()));
    for (const auto& expected : table) {
      EXPECT_EQ(session.reports().get(std::to_string(expected.index)), expected.outcome)
          << "call " << expected.index;
    }
    std::string other_title;
    EXPECT_TRUE(eventually([&] {
      other_title = on_main(app, [] {
                      GtkWindow* window = find_toplevel("Other other");
                      if (!window) return std::string();
                      auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
                      const char* title = webkit_web_view_get_title(view);
                      return std::string(title ? title : "");
                    }).value_or("");
      return other_title.find(':') != std::string::npos;
    }));
    EXPECT_EQ(other_title, "string:Command echo not allowed on window other");
  });
}

}  // namespace
}  // namespace quarn::gui_test
