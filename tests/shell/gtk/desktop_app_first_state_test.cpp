// The control page's first state comes from its own get_status: an event emitted while its
// window was still loading (the status monitor's first, pre-launch failure) never reaches it.
// The real page files, in a real web view; a script loaded before the page's own records every
// headline it shows.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "base/result.hpp"
#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"

namespace quarn::gui_test {
namespace {

std::string read_page_file(const std::string& name) {
  std::ifstream file(std::string(QUARN_UI_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_TRUE(file) << name;
  return text.str();
}

// Reports the headlines shown so far ("headlines") at every change, and answers "probe" events
// with "probed": events reach the page in the order they were emitted, so once a probe is
// answered, every event emitted before it has had its chance.
constexpr const char* observer_script = R"js(
const headlines = [];
const phase = document.getElementById('phase');
new MutationObserver(() => {
  headlines.push(phase.textContent);
  report('headlines', headlines);
}).observe(phase, { childList: true, characterData: true, subtree: true });
let probes = 0;
bridge.listen('probe', () => report('probed', ++probes)).then(() => report('probe-listening', true));
)js";

TestSite control_page_site() {
  std::string html = read_page_file("index.html");
  const std::string app_script = R"(<script src="app.js"></script>)";
  const auto at = html.find(app_script);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) html.insert(at, R"(<script src="observe.js"></script>)");
  TestSite site;
  site.html("/index.html", html);
  site.file("/style.css", "text/css; charset=utf-8", read_page_file("style.css"));
  site.script("/app.js", read_page_file("app.js"));
  site.script("/observe.js", std::string(report_script) + observer_script);
  return site;
}

// Holds the page's get_status call until the test answers it.
class HeldStatus {
 public:
  void take(const shell::Reply& reply) {
    std::lock_guard lock(mutex_);
    reply_ = reply;
  }
  [[nodiscard]] bool asked() const {
    std::lock_guard lock(mutex_);
    return reply_.has_value();
  }
  void answer(Json record) {
    std::lock_guard lock(mutex_);
    reply_->resolve(std::move(record));
  }

 private:
  mutable std::mutex mutex_;
  std::optional<shell::Reply> reply_;
};

bool page_still_loading(shell::AppHandle& app) {
  return on_main(app,
                 [] {
                   GtkWindow* window = find_toplevel(main_title);
                   GtkWidget* view = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
                   return !view || webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view));
                 })
      .value_or(true);
}

// One probe round trip: every event emitted before it has reached the page, or never will.
bool probe(Session& session, shell::AppHandle& app, int number) {
  return app.emit("probe", nullptr) && eventually([&] {
           auto probed = session.reports().get("probed");
           return probed && *probed == number;
         });
}

TEST(FirstState, ComesFromThePagesOwnStatusQuery) {
  const Json paused{{"nodeId", "node-1"}, {"phase", "paused"},     {"enabled", false},
                    {"enrolled", false},  {"activeOperations", 0}, {"fault", nullptr}};
  const Json ready{{"nodeId", "node-1"}, {"phase", "ready"},      {"enabled", true},
                   {"enrolled", false},  {"activeOperations", 0}, {"fault", nullptr}};
  TestSite site = control_page_site();
  auto status = std::make_shared<HeldStatus>();
  SessionOptions options;
  options.commands["get_status"] = [status](shell::AppHandle&, shell::Invocation& call) {
    status->take(call.reply);
  };
  options.setup = [](shell::AppHandle& app) -> Result<void> {
    // As the status monitor's first cycle may, before the window's page has loaded.
    if (!app.emit("quarn-error", "Cannot verify local agent status")) {
      return std::unexpected("emit failed");
    }
    return {};
  };
  Session session(site.context({main_window()}), std::move(options));
  session.run([&](shell::AppHandle& app) {
    ASSERT_TRUE(eventually([&] { return status->asked(); }));
    ASSERT_TRUE(session.reports().wait("probe-listening"));
    ASSERT_TRUE(eventually([&] { return !page_still_loading(app); }));
    ASSERT_TRUE(probe(session, app, 1));
    EXPECT_FALSE(session.reports().get("headlines"))
        << "the page showed an event from before it listened";

    // The page's own query answers: that is the first state it shows.
    status->answer(paused);
    ASSERT_TRUE(eventually([&] { return session.reports().get("headlines").has_value(); }));
    ASSERT_TRUE(probe(session, app, 2));
    EXPECT_EQ(session.reports().get("headlines"), Json::array({"F+S access is off"}));

    // An event emitted now, while the page listens, reaches it.
    ASSERT_TRUE(app.emit("quarn-status", ready));
    ASSERT_TRUE(eventually([&] {
      return session.reports().get("headlines") ==
             Json::array({"F+S access is off", "F+S access is allowed"});
    }));
  });
}

}  // namespace
}  // namespace quarn::gui_test
