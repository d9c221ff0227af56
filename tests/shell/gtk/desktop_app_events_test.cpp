// Events to pages: delivered to every listener of the name with {event, id, payload}, never to a
// page that was not listening yet (no queue, no replay), refused with the window's permitted
// calls, and sent by pages themselves.
#include <gtest/gtest.h>

#include "base/result.hpp"
#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"

namespace quarn::gui_test {
namespace {

constexpr const char* listener_script = R"js(
const early = [];
const twice = { a: [], b: [] };
let stop_gone = null;
const subscriptions = [
  // Everything this listener ever received, reported with each delivery.
  bridge.listen('early', (event) => {
    early.push(event.payload);
    report('early', early);
  }),
  bridge.listen('late', (event) => report('late', { event: event.event, payload: event.payload,
                                                    has_id: typeof event.id === 'number' })),
  bridge.listen('twice', (event) => twice.a.push(event.payload)),
  bridge.listen('twice', (event) => {
    twice.b.push(event.payload);
    report('twice', twice);
  }),
  bridge.listen('from-page', (event) => report('from-page', event.payload)),
  bridge.listen('gone', (event) => report('gone-received', event.payload)).then((unlisten) => {
    stop_gone = unlisten;
  }),
];
Promise.all(subscriptions).then(() => report('listening', true));

bridge.listen('stop-gone', () => {
  stop_gone().then(() => report('gone-stopped', true));
});
bridge.listen('emit-from-page', () => {
  bridge.invoke('event:emit', { event: 'from-page', payload: { sent: 'by the page' } });
});
)js";

TEST(Events, ReachEveryListenerButNoneBeforeItListens) {
  TestSite site;
  site.html("/index.html",
            R"(<!DOCTYPE html><title>main</title><script src="listen.js"></script>)");
  site.script("/listen.js", std::string(report_script) + listener_script);
  SessionOptions options;
  options.setup = [](shell::AppHandle& app) -> Result<void> {
    // The page is not loaded yet: these reach nobody, now or later.
    for (int n = 1; n <= 3; ++n) {
      if (!app.emit("early", Json{{"n", n}})) return std::unexpected("emit failed");
    }
    return {};
  };
  Session session(site.context({main_window()}), std::move(options));
  session.run([&](shell::AppHandle& app) {
    ASSERT_TRUE(session.reports().wait("listening"));
    // The same event once the page listens: the listener's first delivery is this one.
    ASSERT_TRUE(app.emit("early", Json{{"n", 4}}));
    auto early = session.reports().wait("early");
    ASSERT_TRUE(early);
    EXPECT_EQ(*early, (Json{{{"n", 4}}}));

    // From a worker thread, with text that must survive the trip as it is.
    Json payload{{"phase", "paused"},
                 {"text", "Access: checking\u2026 \u2014 </script> \u2028 \"quoted\" \\ back"},
                 {"number", 3},
                 {"list", {1, "two", nullptr}}};
    ASSERT_TRUE(app.emit("late", payload));
    auto late = session.reports().wait("late");
    ASSERT_TRUE(late);
    EXPECT_EQ(*late, (Json{{"event", "late"}, {"payload", payload}, {"has_id", true}}));

    ASSERT_TRUE(app.emit("twice", "x"));
    auto twice = session.reports().wait("twice");
    ASSERT_TRUE(twice);
    EXPECT_EQ(*twice, (Json{{"a", {"x"}}, {"b", {"x"}}}));

    ASSERT_TRUE(app.emit("emit-from-page", nullptr));
    auto from_page = session.reports().wait("from-page");
    ASSERT_TRUE(from_page);
    EXPECT_EQ(*from_page, (Json{{"sent", "by the page"}}));

    // After unlisten the handler gets nothing; a later event to a live listener still arrives.
    ASSERT_TRUE(app.emit("stop-gone", nullptr));
    ASSERT_TRUE(session.reports().wait("gone-stopped"));
    ASSERT_TRUE(app.emit("gone", "after unlisten"));
    ASSERT_TRUE(app.emit("late", "marker"));
    ASSERT_TRUE(eventually([&] {
      auto last = session.reports().get("late");
      return last && (*last)["payload"] == "marker";
    }));
    EXPECT_FALSE(session.reports().get("gone-received"));
  });
}

// Without event:listen among the window's permitted calls, listen rejects with the refusal's
// text and the handler never runs.
TEST(Events, ListenIsRefusedWithoutThePermission) {
  TestSite site;
  site.html("/index.html",
            R"(<!DOCTYPE html><title>main</title><script src="listen.js"></script>)");
  site.script("/listen.js", std::string(report_script) + R"js(
bridge.listen('quarn-status', (event) => report('handled', event.payload)).then(
  () => report('listen', 'granted'),
  (reason) => report('listen', { error: reason, type: typeof reason }));
)js");
  Session session(site.context({main_window()}, {{"main", {}}}));
  session.run([&](shell::AppHandle& app) {
    auto listen = session.reports().wait("listen");
    ASSERT_TRUE(listen);
    EXPECT_EQ(*listen, (Json{{"error", "Command event:listen not allowed on window main"},
                             {"type", "string"}}));
    ASSERT_TRUE(app.emit("quarn-status", Json{{"phase", "paused"}}));
    ASSERT_TRUE(app.emit("marker", nullptr));
    ASSERT_TRUE(app.run_and_wait([] {}));
    EXPECT_FALSE(session.reports().wait("handled", 1s));
  });
}

}  // namespace
}  // namespace quarn::gui_test
