// The shell's contract, one suite over both backends: the fake that the app's tests run on, and
// the GTK backend on the virtual desktop, whose pages make their calls through the real bridge.
// Page-call refusals and their texts, a throwing dispatcher, events from another thread and after
// the end, exit requests and holds, start-up order and failure, window look-ups, main-thread-only
// calls. Each case runs once per backend and must read the same on both.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/exit_status.hpp"
#include "base/result.hpp"
#include "fake/fake_app.hpp"
#include "shell/messages.hpp"
#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/stderr_capture.hpp"
#include "support/test_site.hpp"
#include "support/tray_options.hpp"

namespace quarn::gui_test {
namespace {

// The longest that a single wait in this suite may last. Running out of it gives an empty result,
// which the tests report as a missing answer.
constexpr auto limit = 30s;

// The page listens for "contract" events and reports each one's payload.
constexpr const char* listening_script = R"js(
bridge.listen('contract', (event) => report('event:contract', event.payload))
  .then(() => report('listening', true));
)js";

// The fake: calls and events through its driving hooks.
struct OnFake {
  // Handed to Session by each test, so that choosing the type parameter also chooses the backend
  // it runs on.
  static constexpr shell::Backend backend = shell::fake::fake_backend;

  // Two layers of outcome: an empty optional means that no answer came within the limit, while the
  // Result inside holds either the value or the refusal text the page would see.
  static std::optional<Result<Json>> call(Session& session, const std::string& name,
                                          const Json& args, const std::string& label = "main") {
    auto outcome = shell::fake::as_fake(session.app()).invoke(label, name, args);
    if (outcome.wait_for(limit) != std::future_status::ready) return std::nullopt;
    // A promise destroyed without a value makes get() throw future_error. It is turned into a
    // refusal with a text of its own, so a test shows a mismatch instead of ending on an
    // exception.
    try {
      return outcome.get();
    } catch (const std::future_error&) {
      return std::unexpected("the reply was dropped unanswered");
    }
  }
  // The fake's page listens as soon as the application is ready.
  static bool page_listens(Session& session) {
    // Empty work posted from the driver's thread runs only once the application is ready, so its
    // completion marks that moment.
    return session.app().handle().run_and_wait([] {});
  }
  static std::optional<Json> event(Session& session, const std::string& name) {
    const auto& events = shell::fake::as_fake(session.app()).events();
    auto named = [&](const std::vector<shell::fake::EmittedEvent>& seen) {
      for (const auto& event : seen) {
        if (event.name == name) return true;
      }
      return false;
    };
    // Waits until an event of this name has been recorded, then looks through the record again for
    // the first one and returns its payload.
    if (!events.wait_until(named, limit)) return std::nullopt;
    for (const auto& event : events.items()) {
      if (event.name == name) return event.payload;
    }
    return std::nullopt;
  }
  // The payloads of `name` that reached the window `label`, once the one numbered `last` did.
  static std::optional<std::vector<Json>> received(Session& session, const std::string& label,
                                                   const std::string& name, int last) {
    const auto& events = shell::fake::as_fake(session.app()).events();
    // An event without a target went to every page; one with a target counts only for that label.
    // With {n:1} sent to "second" and {n:2} sent to all, this gives both payloads for "second" and
    // only {n:2} for "main".
    auto reached = [&](const std::vector<shell::fake::EmittedEvent>& seen) {
      std::vector<Json> payloads;
      for (const auto& event : seen) {
        if (event.name == name && (!event.target || *event.target == label)) {
          payloads.push_back(event.payload);
        }
      }
      return payloads;
    };
    // The event numbered `last` acts as an end mark. The caller sends it after the others, so once
    // it is there, an earlier one that is missing was not delivered to this window.
    auto has_last = [&](const std::vector<shell::fake::EmittedEvent>& seen) {
      for (const auto& payload : reached(seen)) {
        if (payload == Json{{"n", last}}) return true;
      }
      return false;
    };
    if (!events.wait_until(has_last, limit)) {
      return std::nullopt;
    }
    return reached(events.items());
  }
};

// GTK: calls made by the page itself, through the bridge, and reported back.
struct OnGtk {
  static constexpr shell::Backend backend = shell::gtk_backend;

  // The page makes the call itself: a script evaluated in the window's web view invokes the
  // command, then sends the outcome back through the `report` command under a key this method
  // waits for. The result has the same two layers as the fake's, so one table of cases serves
  // both.
  static std::optional<Result<Json>> call(Session& session, const std::string& name,
                                          const Json& args, const std::string& label = "main") {
    // Each call gets a new key, also across the tests of one process, so a late outcome of an
    // earlier call cannot be taken for this one's.
    static std::atomic<int> next{0};
    std::string key = "call:" + std::to_string(next++);
    // Writes a value on one line as ASCII JSON, which can stand in the script as a JavaScript
    // literal. Quotes in names and arguments are escaped this way, and bytes that are not UTF-8
    // are replaced.
    auto literal = [](const Json& value) {
      return value.dump(-1, ' ', true, Json::error_handler_t::replace);
    };
    // The function around the script keeps its constants out of the page's global scope, where a
    // second `const bridge` would be an error. An undefined value is sent as null because JSON
    // leaves undefined members out, and the `ok` key would be lost with it.
    std::string script =
        "(() => { const bridge = window.quarnBridge; const key = " + literal(Json(key)) +
        "; bridge.invoke(" + literal(Json(name)) + ", " + literal(args) +
        ").then("
        "(value) => bridge.invoke('report', { key, value: { ok: value === "
        "undefined ? null : value } }),"
        "(reason) => bridge.invoke('report', { key, value: { error: reason } }));"
        " })();";
    // False covers both ways of failing to send: the work did not run on the main thread, or the
    // window was not found.
    bool sent = on_main(session.app().handle(), [&] {
                  // other_window is called here only for the title it gives a label; the empty
                  // page name is not used.
                  GtkWindow* window =
                      find_toplevel(label == "main" ? main_title : other_window(label, "").title);
                  if (!window) return false;
                  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
                  // No callback is given for the script's own result: the invoke is still pending
                  // when the script ends, and its outcome comes back as a report. The length of -1
                  // means that the text ends at its zero byte.
                  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr,
                                                      nullptr, nullptr, nullptr);
                  return true;
                }).value_or(false);
    if (!sent) return std::nullopt;
    auto outcome = session.reports().wait(key, limit);
    if (!outcome) return std::nullopt;
    // The presence of the key decides, not its value, so a command that answers null still counts
    // as a success.
    if (outcome->contains("ok")) return (*outcome)["ok"];
    return std::unexpected((*outcome)["error"].get<std::string>());
  }
  // The page sends this report only after its listen call has resolved, so an event emitted
  // afterwards finds the listener in place.
  static bool page_listens(Session& session) {
    return session.reports().wait("listening", limit).has_value();
  }
  // Relies on the page reporting under "event:" and the name, which listening_script does for
  // "contract" alone.
  static std::optional<Json> event(Session& session, const std::string& name) {
    return session.reports().wait("event:" + name, limit);
  }
  // Each page reports "<label>:<name>:<n>" for the payload {n} of every event it gets.
  static std::optional<std::vector<Json>> received(Session& session, const std::string& label,
                                                   const std::string& name, int last) {
    // For the label "second", the name "targeted" and the number 2 the key is "second:targeted:2".
    // As on the fake, the last number is the end mark for those sent before it.
    if (!session.reports().wait(label + ":" + name + ":" + std::to_string(last), limit)) {
      return std::nullopt;
    }
    std::vector<Json> payloads;
    // Rebuilds the payloads from the numbers that were reported, so they come in the order of
    // their numbers. If only 2 was reported for "main", the result is the single payload {n:2}.
    for (int n = 1; n <= last; ++n) {
      if (session.reports().get(label + ":" + name + ":" + std::to_string(n))) {
        payloads.push_back(Json{{"n", n}});
      }
    }
    return payloads;
  }
};

// GoogleTest asks this for the suffix of each typed suite, so the results read Contract/Fake and
// Contract/Gtk instead of Contract/0 and Contract/1.
struct BackendName {
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, OnFake> ? "Fake" : "Gtk";
  }
};

// The fixture for both backends. It holds the site and hands out contexts and options, while each
// test makes its own Session from them. Inside a typed test the base class depends on the type
// parameter, which is why its members are reached through `this->`.
template <class Backend>
class Contract : public testing::Test {
 protected:
  // The main page listens for both "contract" and "targeted"; the second page listens for
  // "targeted" only. Both scripts begin with report_script, whose names the listeners use.
  Contract() {
    site_.html("/index.html",
               R"(<!DOCTYPE html><title>main</title><script src="contract.js"></script>)");
    site_.script("/contract.js",
                 std::string(report_script) + listening_script + targeted_script("main"));
    site_.html("/second.html",
               R"(<!DOCTYPE html><title>second</title><script src="second.js"></script>)");
    site_.script("/second.js", std::string(report_script) + targeted_script("second"));
  }

  // Reports every "targeted" event this page gets, by its payload's number.
  static std::string targeted_script(const std::string& label) {
    // The label is written into the script, so the two pages report under different keys. For
    // "main" and the payload {n:2} the page reports "main:targeted:2", and "main:listening" once
    // its listener is in place.
    return "bridge.listen('targeted', (event) => report('" + label +
           ":targeted:' + event.payload.n, true)).then(() => report('" + label +
           ":listening', true));\n";
  }

  // The control window and a second one, which may listen and nothing more.
  [[nodiscard]] shell::Context two_windows() const {
    return site_.context({main_window(), other_window("second", "second.html")},
                         {{"main", granted_calls()}, {"second", {"event:listen"}}});
  }

  // The control window, whose page may call the app's commands and the built-ins granted.
  [[nodiscard]] shell::Context context() const { return site_.context({main_window()}); }

  // The app's commands of this suite: "echo" answers with its arguments, "thrower" throws,
  // "dropped" never answers, "on_main_thread" says where it runs.
  [[nodiscard]] static SessionOptions options() {
    SessionOptions options;
    options.commands["echo"] = [](shell::AppHandle&, shell::Invocation& call) {
      call.reply.resolve(call.args);
    };
    options.commands["thrower"] = [](shell::AppHandle&, shell::Invocation&) {
      throw std::runtime_error("a dispatcher that throws");
    };
    options.commands["dropped"] = [](shell::AppHandle&, shell::Invocation& call) {
      auto taken = std::move(call.reply);  // taken and dropped without an answer
    };
    // Answers whether it runs on the main thread: only there is the work run before returning.
    options.commands["on_main_thread"] = [](shell::AppHandle& app, shell::Invocation& call) {
      // Work handed over from another thread would only be queued, and the flag would still be
      // false when the answer is given.
      bool ran_here = false;
      (void)app.run_here_or_enqueue([&ran_here] { ran_here = true; });
      call.reply.resolve(ran_here);
    };
    return options;
  }

  TestSite site_;
};

using Backends = testing::Types<OnFake, OnGtk>;
// Every TYPED_TEST below is built and run once with each of the two types.
TYPED_TEST_SUITE(Contract, Backends, BackendName);

// Builds the expected outcome of a refused call, so that a table can hold values and refusals side
// by side.
Result<Json> refused(std::string text) { return std::unexpected(std::move(text)); }

// All cases run in one session, one after another. The calls that follow "thrower" and "dropped"
// therefore also show that neither stops the application from answering.
TYPED_TEST(Contract, PageCallsTakeOneRouteWithOneSetOfTexts) {
  struct Case {
    std::string name;
    Json args;
    Result<Json> outcome;
  };
  // Null arguments reach "echo" as an empty object, while a number or an array is refused before
  // the command runs. Names are compared by case, so "Echo" is unknown. A built-in that exists but
  // is not granted, window:hide, has a different text from a name no route knows, such as
  // app:bundle_type.
  const Case cases[] = {
      {"echo", Json{{"text", "Access: checking\u2026"}}, Json{{"text", "Access: checking\u2026"}}},
      {"echo", Json(nullptr), Json::object()},
      {"on_main_thread", Json::object(), Json(true)},
      {"echo", Json(5), refused("invalid args for command `echo`: expected an object")},
      {"echo", Json::array({true}), refused("invalid args for command `echo`: expected an object")},
      {"thrower", Json::object(), refused("Command thrower failed")},
      {"dropped", Json::object(), refused("Command dropped ended without a result")},
      {"nope", Json::object(), refused("Command nope not found")},
      {"Echo", Json::object(), refused("Command Echo not found")},
      {"window:hide", Json::object(), refused("Command window:hide not allowed on window main")},
      {"app:bundle_type", Json::object(), refused("Command app:bundle_type not found")},
      {"app:name", Json::object(), Json("Quarn Control")},
      {"window:title", Json::object(), Json(main_title)},
      {"window:is_visible", Json::object(), Json(true)},
      {"event:listen", Json::object(),
       refused("invalid args `event` for command `event:listen`: expected a non-empty string")},
  };
  Session session(this->context(), this->options(), TypeParam::backend);
  session.run([&](shell::AppHandle&) {
    // On GTK the bridge is in use by the time the page has reported, so the first call cannot come
    // too early.
    ASSERT_TRUE(TypeParam::page_listens(session));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + " " + c.args.dump());
      auto outcome = TypeParam::call(session, c.name, c.args);
      // Only an answer that never came ends the loop; a wrong one is noted and the next case still
      // runs.
      ASSERT_TRUE(outcome) << "no answer";
      EXPECT_EQ(*outcome, c.outcome);
    }
  });
}

// The payload carries characters outside ASCII and a closing script tag, so it also shows that
// text arrives unchanged after being written into a script.
TYPED_TEST(Contract, EventsReachThePageFromAnyThreadAndFailOnceTheLoopEnded) {
  Session session(this->context(), this->options(), TypeParam::backend);
  Json payload{{"phase", "paused"}, {"text", "Access: checking\u2026 \u2014 </script>"}};
  int status = session.run([&](shell::AppHandle& app) {
    // An event emitted before the page listens would be lost, and the wait below would run into
    // its limit.
    ASSERT_TRUE(TypeParam::page_listens(session));
    ASSERT_TRUE(app.emit("contract", payload));  // from the driver's thread
    auto delivered = TypeParam::event(session, "contract");
    ASSERT_TRUE(delivered);
    EXPECT_EQ(*delivered, payload);
  });
  // The driver asked for no exit itself, so run ends with the session's own status for a finished
  // driver.
  EXPECT_EQ(status, Session::driver_done);
  shell::AppHandle& app = session.app().handle();
  // The handle is still valid because the session is alive, but its loop has ended. The call must
  // return this error on the thread that ran the loop as well as on another one.
  EXPECT_EQ(app.emit("contract", payload), fail(shell::messages::loop_stopped));
  std::thread other(
      [&] { EXPECT_EQ(app.emit("contract", payload), fail(shell::messages::loop_stopped)); });
  other.join();
}

// A copy of what a run event said at the time it was handled. The defaulted comparison lets a
// whole sequence be checked at once.
struct Seen {
  shell::RunEvent::Kind kind;
  int status;
  bool held;
  bool operator==(const Seen&) const = default;
};

TYPED_TEST(Contract, AHeldExitIsDroppedAndALaterOnePassesWithItsStatus) {
  Session session(this->context(), this->options(), TypeParam::backend);
  std::vector<Seen> seen;  // main thread
  // Set on the main thread and read on the driver's thread, hence atomic.
  std::atomic<bool> first_handled{false};
  // Declared outside the driver so that the window object outlives the run and can be tried
  // afterwards.
  std::shared_ptr<shell::Window> kept_window;
  int status = session.run(
      [&](shell::AppHandle& app) {
        ASSERT_TRUE(app.run_and_wait([] {}));  // ready
        kept_window = app.window("main");
        app.request_exit(7);
        // The second request is made only after the first has been handled, so the two cannot be
        // taken together.
        ASSERT_TRUE(eventually([&] { return first_handled.load(); }));
        EXPECT_TRUE(app.run_and_wait([] {})) << "the held request left the loop running";
        app.request_exit(42);
      },
      [&](shell::AppHandle&, shell::RunEvent& event) {
        // Only status 7 is held, so the request with 42 goes through. The event is recorded after
        // this step, which is why its entry already shows it as held.
        if (event.kind == shell::RunEvent::Kind::exit_requested && event.exit_status == 7) {
          event.hold();
          first_handled = true;
        }
        seen.push_back({event.kind, event.exit_status, event.held()});
      });
  EXPECT_EQ(status, 42);
  using Kind = shell::RunEvent::Kind;
  // The held request leaves no exit event behind: the one exit event follows the second request
  // and carries its status, 42.
  EXPECT_EQ(seen, (std::vector<Seen>{{Kind::ready, 0, false},
                                     {Kind::exit_requested, 7, true},
                                     {Kind::exit_requested, 42, false},
                                     {Kind::exit, 42, false}}));

  // Afterwards every request fails quietly, from any thread.
  shell::AppHandle& app = session.app().handle();
  // Shared by all the calls below: each must not only return a failure but also leave its work
  // undone, then and later.
  bool ran = false;
  EXPECT_FALSE(app.run_here_or_enqueue([&] { ran = true; }));
  EXPECT_FALSE(app.run_and_wait([&] { ran = true; }));
  ASSERT_TRUE(kept_window);
  EXPECT_FALSE(kept_window->show());
  std::thread other([&] { EXPECT_FALSE(app.run_and_wait([&] { ran = true; })); });
  other.join();
  EXPECT_FALSE(ran);
}

// The order is built up from three places: the setup step, the event handler and the posted work.
// All of them append on the main thread, so the vector needs no lock.
TYPED_TEST(Contract, StartUpMakesTheWindowsThenRunsSetupThenPassesReadyThenPostedWork) {
  std::vector<std::string> order;  // main thread
  SessionOptions options = this->options();
  options.setup = [&](shell::AppHandle& app) -> Result<void> {
    order.push_back(app.window("main") ? "setup with the window" : "setup without the window");
    // Handed over from another thread before the application is ready: it waits for ready.
    std::thread poster([&] { app.run_here_or_enqueue([&] { order.push_back("posted"); }); });
    // Joined inside the setup step, which is on the main thread. Handing work over must therefore
    // return without waiting for it to run, or this join would never end.
    poster.join();
    return {};
  };
  Session session(this->context(), std::move(options), TypeParam::backend);
  bool ready = false;                           // main thread
  // Empty means that the work never ran, false that it ran before ready, and true that it ran
  // after.
  std::optional<bool> driver_work_after_ready;  // main thread
  session.run(
      [&](shell::AppHandle& app) {
        // Handed over as the application starts, while it claims its session.
        app.run_here_or_enqueue([&] { driver_work_after_ready = ready; });
        // Keeps the driver going until the application is ready and has run posted work; returning
        // at once could end the run too early to see it.
        ASSERT_TRUE(app.run_and_wait([] {}));
      },
      [&](shell::AppHandle&, shell::RunEvent& event) {
        if (event.kind != shell::RunEvent::Kind::ready) return;
        // Set by the event handler itself, so work that finds it true ran after the ready event
        // had been passed on.
        ready = true;
        order.push_back("ready");
      });
  // The driver's own work is left out of this list, since its place relative to "posted" depends
  // on which thread hands over first.
  EXPECT_EQ(order, (std::vector<std::string>{"setup with the window", "ready", "posted"}));
  EXPECT_EQ(driver_work_after_ready, std::optional<bool>(true));
}

// Windows that no backend can show, and a setup step that fails or throws: `run` ends with 101
// and one line.
TYPED_TEST(Contract, AFailedOrThrowingSetupOrAWindowNoBackendCanShowEndsRunWith101AndOneLine) {
  // A start-up that must fail and the line it must print. Cases that leave `windows` out get the
  // one control window, so their setup step is the only thing that can fail.
  struct Case {
    std::string name;
    shell::SetupStep setup;
    std::string line;
    std::vector<shell::WindowConfig> windows = {main_window()};
  };
  // The control window with another size, for the cases that differ in width or height alone.
  auto sized = [](int width, int height) {
    auto config = main_window();
    config.width = width;
    config.height = height;
    return config;
  };
  auto unlabelled = main_window();
  unlabelled.label.clear();
  // A returned error is quoted in the line, while an exception gives a fixed text and its own
  // message, "setup broke", is not expected there. A width of 0 and a height of -1 share one text;
  // a width of 32768 has another. The cases about windows have no setup step, so the line can only
  // come from the windows.
  const Case cases[] = {
      {"fails",
       [](shell::AppHandle&) -> Result<void> {
         return fail("The packaged Quarn agent is missing");
       },
       "Failed to setup app: error encountered during setup hook: The packaged Quarn agent is "
       "missing\n"},
      {"throws", [](shell::AppHandle&) -> Result<void> { throw std::runtime_error("setup broke"); },
       "Failed to setup app: error encountered during setup hook: the setup step ended with an "
       "exception\n"},
      {"two windows of one label",
       nullptr,
       "Failed to setup app: a window labelled main exists already\n",
       {main_window(), main_window()}},
      {"no width", nullptr, "Failed to setup app: the window main has no size\n", {sized(0, 450)}},
      {"a negative height",
       nullptr,
       "Failed to setup app: the window main has no size\n",
       {sized(440, -1)}},
      {"wider than a window can be",
       nullptr,
       "Failed to setup app: the window main is larger than a window can be\n",
       {sized(32768, 450)}},
      {"no label", nullptr, "Failed to setup app: a window has no label\n", {unlabelled}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOptions options = this->options();
    options.setup = c.setup;
    Session session(this->site_.context(c.windows), std::move(options), TypeParam::backend);
    std::vector<shell::RunEvent::Kind> kinds;
    // Made after the session, so that it catches what run prints and not what setting up the
    // session might.
    test::StderrCapture captured;
    int status = session.run(
        [](shell::AppHandle&) {},
        [&](shell::AppHandle&, shell::RunEvent& event) { kinds.push_back(event.kind); });
    // Ends the capture before the checks, so that their own failure messages are not swallowed by
    // it.
    std::string printed = captured.finish();
    EXPECT_EQ(status, fatal_exit_status);
    // Looks for the line within the output, since a toolkit may print lines of its own beside it.
    EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
    EXPECT_TRUE(kinds.empty()) << "no ready and no exit event after a failed start-up";
  }
}

TYPED_TEST(Contract, WindowsAreFoundByLabelWhileTheApplicationRuns) {
  Session session(this->context(), this->options(), TypeParam::backend);
  std::shared_ptr<shell::Window> kept;
  session.run([&](shell::AppHandle& app) {
    ASSERT_TRUE(TypeParam::page_listens(session));
    // Looked up from the driver's thread and kept beyond the run, to be tried again once the loop
    // has ended.
    kept = app.window("main");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->label(), "main");
    EXPECT_FALSE(app.window("other"));
    // Labels are compared by case, like command names.
    EXPECT_FALSE(app.window("Main"));
    EXPECT_TRUE(kept->hide());
    EXPECT_TRUE(kept->show());
    EXPECT_TRUE(kept->focus());
    // The three requests above come from another thread. Waiting for one more piece of work lets
    // the main thread get through them before the page is asked what it sees.
    ASSERT_TRUE(app.run_and_wait([] {}));
    auto visible = TypeParam::call(session, "window:is_visible", Json::object());
    ASSERT_TRUE(visible);
    EXPECT_EQ(*visible, Json(true));
  });
  shell::AppHandle& app = session.app().handle();
  // The look-up gives nothing after the end even though `kept` still holds the window object.
  EXPECT_FALSE(app.window("main")) << "no window once the application ended";
  ASSERT_TRUE(kept);
  // A window kept too long must answer with the same error as the application's handle.
  EXPECT_EQ(kept->show(), fail(shell::messages::loop_stopped));
}

// Two windows: a page's event:emit_to reaches its target alone, an event sent to every page
// reaches both, and each window's calls are judged by what that window is granted.
TYPED_TEST(Contract, EventsToOneWindowReachItAloneAndEachWindowHasItsOwnGrants) {
  Session session(this->two_windows(), this->options(), TypeParam::backend);
  session.run([&](shell::AppHandle& app) {
    // On GTK both pages must be listening first, as an event sent earlier would be lost. The fake
    // has no pages of its own, so there it is enough that the application is ready.
    if constexpr (std::is_same_v<TypeParam, OnGtk>) {
      ASSERT_TRUE(session.reports().wait("main:listening", limit));
      ASSERT_TRUE(session.reports().wait("second:listening", limit));
    } else {
      ASSERT_TRUE(TypeParam::page_listens(session));
    }
    // The control window's page makes this call, and the answer for a successful emit is null.
    // This first event is meant for the second window alone.
    auto sent = TypeParam::call(
        session, "event:emit_to",
        Json{{"target", "second"}, {"event", "targeted"}, {"payload", Json{{"n", 1}}}});
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, Json(nullptr));
    // Goes to both windows and is sent second, so its arrival in the control window also marks the
    // point by which {n:1} would have been seen there.
    ASSERT_TRUE(app.emit("targeted", Json{{"n", 2}}));
    auto second = TypeParam::received(session, "second", "targeted", 2);
    ASSERT_TRUE(second) << "the second window did not get both events";
    // The second window gets both events, which shows that the first was delivered and not merely
    // kept from the other window.
    EXPECT_EQ(*second, (std::vector<Json>{Json{{"n", 1}}, Json{{"n", 2}}}));
    auto main = TypeParam::received(session, "main", "targeted", 2);
    ASSERT_TRUE(main) << "the control window did not get the event sent to every page";
    EXPECT_EQ(*main, (std::vector<Json>{Json{{"n", 2}}}))
        << "an event sent to one window reached another";

    struct Case {
      std::string label;
      std::string name;
      Json args;
      Result<Json> outcome;
    };
    // An empty event name and a missing target are refused with the name of the argument at fault.
    // The second window may call "echo" although its grants list only event:listen: the grants are
    // looked up for built-ins such as window:title, which it is refused.
    const Case cases[] = {
        {"main", "event:emit_to", Json{{"target", "second"}, {"event", ""}},
         refused("invalid args `event` for command `event:emit_to`: expected a non-empty string")},
        {"main", "event:emit_to", Json{{"event", "targeted"}},
         refused("invalid args `target` for command `event:emit_to`: expected a non-empty string")},
        {"main", "event:emit", Json{{"event", ""}},
         refused("invalid args `event` for command `event:emit`: expected a non-empty string")},
        {"second", "echo", Json{{"from", "second"}}, Json{{"from", "second"}}},
        {"second", "window:title", Json::object(),
         refused("Command window:title not allowed on window second")},
        {"second", "event:emit_to", Json{{"target", "main"}, {"event", "targeted"}},
         refused("Command event:emit_to not allowed on window second")},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label + " " + c.name + " " + c.args.dump());
      // Passes the label on, so the call is made from that window and judged by its grants; the
      // other tests leave it at "main".
      auto outcome = TypeParam::call(session, c.name, c.args, c.label);
      ASSERT_TRUE(outcome) << "no answer";
      EXPECT_EQ(*outcome, c.outcome);
    }
  });
}

// The driver runs on a thread of its own, so these calls come from the wrong thread without any
// further setting up.
TYPED_TEST(Contract, TrayAndNoticeCallsOffTheMainThreadFail) {
  Session session(this->context(), this->options(), TypeParam::backend);
  session.run([&](shell::AppHandle& app) {
    // All four calls must give this same error, although on success each would return something of
    // a different type.
    auto refused_here = fail(shell::messages::not_main_thread);
    EXPECT_EQ(app.create_menu_item("status", "Access: checking\u2026", false), refused_here);
    EXPECT_EQ(app.create_menu({}), refused_here);
    EXPECT_EQ(app.create_tray_icon(plain_tray_options(nullptr)), refused_here);
    EXPECT_EQ(app.create_notifier([](shell::AppHandle&, std::string_view) {}), refused_here);
  });
}

}  // namespace
}  // namespace quarn::gui_test
