// The page's security policy as the web view enforces it, and the headers the asset scheme sends.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <thread>

#include "support/loopback_listener.hpp"
#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"

namespace quarn::gui_test {
namespace {

// This text is used in two forms: as it stands in the script's data: URL, and decoded as the body
// of /pixel.png.
constexpr const char* pixel_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// GLib returns a buffer that the caller must free, with its size in length. The string is built
// from pointer and length because image bytes may include zeros, and it copies them before g_free.
std::string pixel_png() {
  gsize length = 0;
  guchar* bytes = g_base64_decode(pixel_base64, &length);
  std::string png(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  return png;
}

// Each paragraph gets its colour by a different route: a style element, a style attribute and a
// linked sheet. The three colours differ, so the script can tell which routes worked. policy.js is
// loaded after the paragraphs and the inline script, so both are there when it looks.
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

// Every probe settles to 'loaded' or 'blocked', and 'blocked' stands for any failure, not just a
// refusal by the policy: missing.png ends that way too. The violations set is what tells them
// apart; it fills only from the moment this script runs, so refusals met while the page was parsed
// may not be in it. attempt() also catches constructors and calls that throw at once instead of
// firing onerror.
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

// Puts the image text in place of the first PIXEL, whose length is the 5 passed to replace. The
// search is case-sensitive, so 'pixel.png' stays as it is. A script without the word would make
// replace throw std::out_of_range, as find would return npos.
std::string with_pixel(std::string script) {
  auto at = script.find("PIXEL");
  script.replace(at, 5, pixel_base64);
  return script;
}

// The listener is declared before the session, so it outlives the command that holds a reference
// to it.
TEST(Policy, IsEnforcedInTheWebView) {
  LoopbackListener listener;
  TestSite site;
  site.html("/index.html", policy_page);
  site.file("/sheet.css", "text/css; charset=utf-8", "#by-sheet { color: rgb(7, 8, 9); }");
  // report_script comes first in the same file, because policy_script calls report() without
  // defining it.
  site.script("/policy.js", std::string(report_script) + with_pixel(policy_script));
  site.file("/pixel.png", "image/png", pixel_png());
  SessionOptions options;
  // The port is known only at run time, so the page asks for it over the bridge instead of having
  // it written into the script.
  options.commands["listener_port"] = [&listener](shell::AppHandle&, shell::Invocation& call) {
    call.reply.resolve(listener.port());
  };
  Session session(site.context({main_window()}), std::move(options));
  session.run([&](shell::AppHandle&) {
    auto result = session.reports().wait("policy");
    // A fatal assertion returns from this lambda only, which is enough to keep the lines below
    // from reading an empty result.
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["inline_script"], false);
    // The test for a refused style is that its colour is absent: what the paragraph falls back to
    // is the web view's default, which the test does not fix.
    EXPECT_NE((*result)["style_element"], "rgb(1, 2, 3)");
    EXPECT_NE((*result)["style_attribute"], "rgb(4, 5, 6)");
    EXPECT_EQ((*result)["style_sheet"], "rgb(7, 8, 9)") << "the page's own style sheet applies";
    // The listener closes each connection without answering, so a request the policy let through
    // would fail and read 'blocked' as well. These lines need the violations and the connection
    // count below to prove a refusal.
    EXPECT_EQ((*result)["fetch"], "blocked");
    EXPECT_EQ((*result)["xhr"], "blocked");
    EXPECT_EQ((*result)["websocket"], "blocked");
    EXPECT_EQ((*result)["data_image"], "loaded");
    EXPECT_EQ((*result)["own_image"], "loaded");
    EXPECT_EQ((*result)["remote_image"], "blocked");
    EXPECT_EQ((*result)["missing_image"], "blocked");
    auto violations = (*result)["violations"].get<std::vector<std::string>>();
    // Events name the effective directive, even where the policy only has default-src to fall back
    // on. The fetch, the XHR and the WebSocket share connect-src, which the set keeps once; the
    // remote image gives img-src.
    for (std::string directive : {"connect-src", "img-src"}) {
      EXPECT_NE(std::ranges::find(violations, directive), violations.end())
          << directive << " in " << (*result)["violations"];
    }
    // Give a stray connection time to arrive: none may.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(listener.connections(), 0);
  });
}

// With a policy that lets the page read its own origin, it can see what the asset scheme sends.
TEST(Policy, AssetsCarryTypeNosniffAndThePolicy) {
  TestSite site;
  site.html("/index.html",
            R"(<!DOCTYPE html><title>main</title><script src="headers.js"></script>)");
  // A fetch that succeeds gives four keys and one that fails gives only error, so the whole-object
  // comparisons below fail on a rejected request too.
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
  auto context = site.context({main_window()}, {{"main", granted_calls()}},
                              "default-src 'self'; connect-src 'self'");
  // The hashes are there to make the policy served with the page differ from the one served with
  // the script. Were they equal, the checks could not notice one being sent in place of the other,
  // hence the ASSERT_NE.
  context.script_hashes = {"'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"};
  context.document_hashes = {{"/index.html", {"'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='"}}};
  // Both expected policies are worked out before the context is moved into the session.
  std::string page_policy = shell::served_policy(context, "/index.html");
  std::string script_policy = shell::served_policy(context, "/headers.js");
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
    // The root path is not an alias for /index.html: it gets 404 like a file that does not exist.
    for (const char* key : {"missing", "root"}) {
      EXPECT_EQ((*headers)[key]["status"], 404) << key << ": " << (*headers)[key];
      // A header that is absent reaches the test as null. A rejected fetch would read as null here
      // too, so it is the status check that shows a response came.
      EXPECT_EQ((*headers)[key]["policy"], nullptr) << key;
    }
  });
}

}  // namespace
}  // namespace quarn::gui_test
