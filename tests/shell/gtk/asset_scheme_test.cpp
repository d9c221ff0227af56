// The page's security policy as the web view enforces it, and the headers the asset scheme sends.
#include <glib.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "support/loopback_listener.hpp"
#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"

namespace quarn::gui_test {
namespace {

// One image serves two checks: with_pixel pastes this text into a data: address, and pixel_png
// decodes it into the body of /pixel.png. Both images are thus the same, and a difference in their
// outcome can only come from where the page got them.
constexpr const char* pixel_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg"
    "==";

// Decodes the image into raw bytes. The string is built from pointer and length because image data
// may hold zero bytes, at which a plain C string would end. The decoded buffer belongs to the
// caller, so it is freed once copied.
std::string pixel_png() {
  gsize length = 0;
  guchar* bytes = g_base64_decode(pixel_base64, &length);
  std::string png(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  return png;
}

// Each way of styling sets a colour of its own, so the script can tell from the computed colours
// which ones took effect. The inline script leaves a flag that stays undefined when it is kept
// from running. policy.js is loaded last, when the three paragraphs it measures exist.
constexpr const char* policy_page = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>main</title>
<style>#by-element { color: rgb(1, 2, 3); }</style>
<link rel="stylesheet" href="sheet.css">
</head><body>
<p id="by-element">a</p><p id="by-attribute" style="color: rgb(4, 5, 6)">b</p><p id="by-sheet">c</p>
<script>window.inline_script_ran = true;</script>
<script src="policy.js"></script>
</body></html>
)html";

// Makes one attempt after another and turns each into 'loaded' or 'blocked', so that a single
// report at the end carries them all. attempt() also catches a constructor or send that throws at
// once instead of firing an error event. The violations are kept in a set: fetch, XHR and
// WebSocket all fall under connect-src, which is then listed once.
constexpr const char* policy_script = R"js(
const violations = new Set();
document.addEventListener('securitypolicyviolation', (e) => violations.add(e.effectiveDirective));
const color = (id) => getComputedStyle(document.getElementById(id)).color;
const image = (src) => new Promise((resolve) => {
  const img = new Image();
  img.onload = () => resolve('loaded');
  img.onerror = () => resolve('blocked');
  img.src = src;
});
const attempt = (start) => new Promise((resolve) => {
  try { start(resolve); } catch (error) { resolve('blocked'); }
});

async function run() {
  const port = await bridge.invoke('listener_port');
  const loopback = `http://127.0.0.1:${port}`;
  const result = {
    inline_script: window.inline_script_ran === true,
    style_element: color('by-element'),
    style_attribute: color('by-attribute'),
    style_sheet: color('by-sheet'),
  };
  result.fetch = await fetch(loopback + '/fetch').then(() => 'loaded', () => 'blocked');
  result.xhr = await attempt((done) => {
    const request = new XMLHttpRequest();
    request.onload = () => done('loaded');
    request.onerror = () => done('blocked');
    request.open('GET', loopback + '/xhr');
    request.send();
  });
  result.websocket = await attempt((done) => {
    const socket = new WebSocket(`ws://127.0.0.1:${port}/ws`);
    socket.onopen = () => done('loaded');
    socket.onerror = () => done('blocked');
  });
  result.data_image = await image('data:image/png;base64,PIXEL');
  result.own_image = await image('pixel.png');
  result.remote_image = await image(loopback + '/image.png');
  result.missing_image = await image('missing.png');
  result.violations = Array.from(violations).sort();
  report('policy', result);
}
run();
)js";

// Puts the image text in place of the first PIXEL in the script. The marker must be there: without
// it find returns npos and replace throws std::out_of_range.
std::string with_pixel(std::string script) {
  auto at = script.find("PIXEL");
  script.replace(at, 5, pixel_base64);
  return script;
}

TEST(Policy, IsEnforcedInTheWebView) {
  LoopbackListener listener;
  TestSite site;
  site.html("/index.html", policy_page);
  site.file("/sheet.css", "text/css; charset=utf-8", "#by-sheet { color: rgb(7, 8, 9); }");
  // The policy script calls bridge and report without defining them, so report_script has to come
  // first in the same file.
  site.script("/policy.js", std::string(report_script) + with_pixel(policy_script));
  site.file("/pixel.png", "image/png", pixel_png());
  SessionOptions options;
  // The port is known only once the listener exists, so the page asks for it through a command
  // instead of having it written into the script. The handler holds the listener by reference; the
  // listener is declared before the session and so outlives it.
  options.commands["listener_port"] = [&listener](shell::AppHandle&, shell::Invocation& call) {
    call.reply.resolve(listener.port());
  };
  Session session(site.context({main_window()}), std::move(options));
  session.run([&](shell::AppHandle&) {
    auto result = session.reports().wait("policy");
    // A failed ASSERT leaves only this lambda, not the whole test body.
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["inline_script"], false);
    // The two inline styles are checked by what the colour is not, since the colour a paragraph
    // falls back to is no part of this test.
    EXPECT_NE((*result)["style_element"], "rgb(1, 2, 3)");
    EXPECT_NE((*result)["style_attribute"], "rgb(4, 5, 6)");
    EXPECT_EQ((*result)["style_sheet"], "rgb(7, 8, 9)") << "the page's own style sheet applies";
    // 'blocked' on its own would also be the answer for a connection that simply failed. The
    // violations and the listener's count below show that the policy was the cause.
    EXPECT_EQ((*result)["fetch"], "blocked");
    EXPECT_EQ((*result)["xhr"], "blocked");
    EXPECT_EQ((*result)["websocket"], "blocked");
    EXPECT_EQ((*result)["data_image"], "loaded");
    EXPECT_EQ((*result)["own_image"], "loaded");
    EXPECT_EQ((*result)["remote_image"], "blocked");
    // This file is on the page's own origin but was never added to the site, so its error comes
    // from its absence and not from the policy.
    EXPECT_EQ((*result)["missing_image"], "blocked");
    auto violations = (*result)["violations"].get<std::vector<std::string>>();
    // Only these two directives are required. Others may be listed as well without failing the
    // test.
    for (std::string directive : {"connect-src", "img-src"}) {
      EXPECT_NE(std::ranges::find(violations, directive), violations.end())
          << directive << " in " << (*result)["violations"];
    }
    // Every attempt has ended; a connection one of them made is counted once the listener
    // has caught up with a connection of its own made after them all. None may be.
    ASSERT_TRUE(listener.caught_up(10s));
    EXPECT_EQ(listener.connections(), 0);
  });
}

// Tries a new window, a script navigation, a clicked link, a data: page and about:blank in turn,
// with pauses so that each is decided before the next begins. Leaving the page would end this
// script, so the arrival of the 'stayed' report is itself part of the proof. window.open gives
// null when no window was made.
constexpr const char* leaving_script = R"js(
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function run() {
  const port = await bridge.invoke('listener_port');
  const away = `http://127.0.0.1:${port}/`;
  const opened = window.open(away + 'window');
  await pause(300);
  location.href = away + 'location';
  await pause(300);
  const link = document.createElement('a');
  link.href = away + 'link';
  document.body.appendChild(link);
  link.click();
  await pause(300);
  location.href = 'data:text/html,<title>data</title>';
  await pause(300);
  location.href = 'about:blank';
  await pause(600);
  report('stayed', { at: location.href, title: document.title, opened: opened === null });
}
run();
)js";

// Navigations away from the application's pages, by script, link or new window, are dropped:
// the page stays, keeps its bridge, and nothing reaches the address it tried.
TEST(Policy, ThePageStaysOnItsOwnOrigin) {
  LoopbackListener listener;
  TestSite site;
  site.html("/index.html",
            R"(<!DOCTYPE html><title>main</title><body><script src="leave.js"></script></body>)");
  site.script("/leave.js", std::string(report_script) + leaving_script);
  SessionOptions options;
  options.commands["listener_port"] = [&listener](shell::AppHandle&, shell::Invocation& call) {
    call.reply.resolve(listener.port());
  };
  Session session(site.context({main_window()}), std::move(options));
  session.run([&](shell::AppHandle& app) {
    auto stayed = session.reports().wait("stayed");
    ASSERT_TRUE(stayed);
    EXPECT_EQ((*stayed)["at"], "quarn://localhost/index.html");
    EXPECT_EQ((*stayed)["title"], "main");
    EXPECT_EQ((*stayed)["opened"], true) << "no new window";
    // A stray request sent on the way is read once the listener has caught up with a
    // connection of its own made after them all: none may be. (WebKit may open a bare
    // connection when a link is clicked, before any navigation is decided; no request is sent
    // on it.)
    ASSERT_TRUE(listener.caught_up(10s));
    EXPECT_EQ(listener.request_lines(), std::vector<std::string>{});
    // GTK and the web view may be used only on the main thread, so the look is taken there and its
    // result handed back. The address is copied into a string because the pointer belongs to the
    // web view.
    auto shown = on_main(app, [] {
      GtkWindow* window = find_toplevel(main_title);
      auto* view = window ? WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))) : nullptr;
      const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
      // The caller owns the list but not the windows in it, so only the list is freed.
      GList* toplevels = gtk_window_list_toplevels();
      auto count = g_list_length(toplevels);
      g_list_free(toplevels);
      return std::make_pair(std::string(uri ? uri : ""), count);
    });
    ASSERT_TRUE(shown);
    // The page gave its own address above; this is the address the web view holds, asked from the
    // native side.
    EXPECT_EQ(shown->first, "quarn://localhost/index.html");
    EXPECT_EQ(shown->second, 1u) << "no new window";
  });
}

// A page from elsewhere, loaded past the navigation policy (blocked here to stand for any way
// one might get in), gets no bridge script, and its calls on the raw channel are refused before
// they reach a command.
TEST(Policy, CallsFromAPageNotItsOwnAreRefused) {
  TestSite site = site_reporting_load();
  Session session(site.context({main_window()}));
  session.run([&](shell::AppHandle& app) {
    // The application's own page has loaded and reported through the bridge by now, so the refusal
    // below cannot come from a bridge that was not yet working.
    ASSERT_TRUE(session.reports().wait("main"));
    // The foreign page posts straight to the message handler, with a call that would be valid from
    // the application's page. It cannot report its outcome through the bridge, so it writes it
    // into its title as JSON, along with whether it found a bridge object.
    constexpr const char* foreign = R"html(<!DOCTYPE html><title>foreign</title><script>
const show = (call) => { document.title = JSON.stringify({ bridge: typeof window.quarnBridge, call }); };
window.webkit.messageHandlers.quarnBridge
  .postMessage({ name: 'report', args: { key: 'foreign', value: true } })
  .then(() => show('answered'), (error) => show('refused: ' + (error && error.message)));
</script>)html";
    ASSERT_TRUE(on_main(app, [&] {
      auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(find_toplevel(main_title))));
      // Matching by signal id alone finds a handler of decide-policy whatever its function or
      // data, so the test need not know either. The result is 0 when there is none.
      gulong policy = g_signal_handler_find(view, G_SIGNAL_MATCH_ID,
                                            g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW),
                                            0, nullptr, nullptr, nullptr);
      if (policy != 0) g_signal_handler_block(view, policy);
      // The content is given here and the address only names the page's origin, so nothing needs
      // to listen on that port.
      webkit_web_view_load_html(view, foreign, "http://127.0.0.1:9/");
      return true;
    }));
    std::string title;
    // The page starts with the title "foreign" and replaces it when its call is answered, so the
    // wait is for a title that begins with a brace.
    EXPECT_TRUE(eventually([&] {
      title = on_main(app, [] {
                auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(find_toplevel(main_title))));
                const char* text = webkit_web_view_get_title(view);
                return std::string(text ? text : "");
              }).value_or("");
      return !title.empty() && title.front() == '{';
    })) << title;
    // With exceptions turned off, a title that is not JSON parses to a discarded value, which
    // fails this comparison instead of throwing out of the lambda.
    EXPECT_EQ(Json::parse(title, nullptr, false),
              (Json{{"bridge", "undefined"},
                    {"call", "refused: this page may not call the application"}}));
    // The refusal text alone would not show that the command stayed untouched; a report under this
    // key would mean it had run.
    EXPECT_FALSE(session.reports().get("foreign"));
  });
}

// With a policy that lets the page read its own origin, it can see what the asset scheme sends.
TEST(Policy, AssetsCarryTypeNosniffAndThePolicy) {
  TestSite site;
  site.html("/index.html",
            R"(<!DOCTYPE html><title>main</title><script src="headers.js"></script>)");
  // fetch resolves for a 404 too, so the status of a missing asset can be read like any other. A
  // header that was not sent is read as null and arrives as JSON null.
  site.script("/headers.js", std::string(report_script) + R"js(
const read = (path) => fetch(path).then((response) => ({
  status: response.status,
  type: response.headers.get('content-type'),
  nosniff: response.headers.get('x-content-type-options'),
  policy: response.headers.get('content-security-policy'),
}), (error) => ({ error: String(error) }));
Promise.all(['/index.html', '/headers.js', '/missing.txt', '/'].map(read)).then(
  ([page, script, missing, root]) => report('headers', { page, script, missing, root }));
)js");
  // The page reads its assets with fetch, which connect-src governs, so this policy names the
  // page's own origin there.
  auto context = site.context({main_window()}, {{"main", granted_calls()}},
                              "default-src 'self'; connect-src 'self'");
  context.script_hashes = {"'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"};
  // This hash is listed for one document only, which gives /index.html a policy different from
  // that of /headers.js.
  context.document_hashes = {
      {"/index.html", {"'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='"}}};
  // The expected policies are worked out here because the context is moved into the session below.
  std::string page_policy = shell::served_policy(context, "/index.html");
  std::string script_policy = shell::served_policy(context, "/headers.js");
  // Were the two equal, the checks below could not tell whether each asset was sent the policy of
  // its own path.
  ASSERT_NE(page_policy, script_policy);
  Session session(std::move(context));
  session.run([&](shell::AppHandle&) {
    auto headers = session.reports().wait("headers");
    ASSERT_TRUE(headers);
    EXPECT_EQ((*headers)["page"], (Json{{"status", 200},
                                        {"type", "text/html; charset=utf-8"},
                                        {"nosniff", "nosniff"},
                                        {"policy", page_policy}}));
    EXPECT_EQ((*headers)["script"], (Json{{"status", 200},
                                          {"type", "text/javascript; charset=utf-8"},
                                          {"nosniff", "nosniff"},
                                          {"policy", script_policy}}));
    // The bare "/" is not served as index.html: it gets a 404 like any unknown path, and neither
    // answer carries a policy.
    for (const char* key : {"missing", "root"}) {
      EXPECT_EQ((*headers)[key]["status"], 404) << key << ": " << (*headers)[key];
      EXPECT_EQ((*headers)[key]["policy"], nullptr) << key;
    }
  });
}

}  // namespace
}  // namespace quarn::gui_test
