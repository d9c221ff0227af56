// A page's live regions reach assistive technology from the native side: each change of their
// texts is one showing of the window's notification object, named with the texts that changed
// together; the texts the page is built with, emptied regions, hidden regions and text outside a
// region stay silent. A window brought forward reads its regions once it has the focus, with the
// page's focus back at its start. Heard here as a screen reader's bridge hears it: every
// state change of every accessible object of the process.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"

namespace quarn::gui_test {
namespace {

struct Heard {
  std::string name;
  std::string description;
  bool operator==(const Heard&) const = default;
};

void PrintTo(const Heard& heard, std::ostream* out) {
  *out << "{" << heard.name << " | " << heard.description << "}";
}

// Every notification object shown in this process, in order (main thread writes, driver reads).
class Listener {
 public:
  Listener() : type_(g_type_class_ref(ATK_TYPE_OBJECT)) {  // its signals exist from here on
    signal_ = g_signal_lookup("state-change", ATK_TYPE_OBJECT);
    hook_ = g_signal_add_emission_hook(signal_, 0, &Listener::on_state, this, nullptr);
  }
  ~Listener() {
    g_signal_remove_emission_hook(signal_, hook_);
    g_type_class_unref(type_);
  }

  std::vector<Heard> heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
  }

 private:
  static gboolean on_state(GSignalInvocationHint*, guint count, const GValue* values,
                           gpointer self) {
    auto* listener = static_cast<Listener*>(self);
    if (count < 3) return TRUE;
    auto* object = ATK_OBJECT(g_value_get_object(&values[0]));
    const char* state = g_value_get_string(&values[1]);
    if (atk_object_get_role(object) != ATK_ROLE_NOTIFICATION || !state ||
        std::string(state) != "showing" || !g_value_get_boolean(&values[2])) {
      return TRUE;
    }
    const char* name = atk_object_get_name(object);
    const char* description = atk_object_get_description(object);
    std::lock_guard lock(listener->mutex_);
    listener->heard_.push_back({name ? name : "", description ? description : ""});
    return TRUE;
  }

  gpointer type_;
  guint signal_ = 0;
  gulong hook_ = 0;
  mutable std::mutex mutex_;
  std::vector<Heard> heard_;
};

// Event "set": {changes: [[id, text]...]} sets each element's text in one task; "focus" focuses
// the element with that id. The page reports the element with the focus as "focused".
constexpr const char* page_script = R"js(
bridge.listen('set', (event) => {
  for (const [id, text] of event.payload.changes) document.getElementById(id).textContent = text;
  report('set', event.payload.round);
}).then(() => bridge.listen('focus', (event) => {
  document.getElementById(event.payload).focus();
  report('focus', event.payload);
})).then(() => report('listening', true));
document.addEventListener('focusin', () => report('focused', document.activeElement.id || 'body'));
)js";

TestSite live_region_site() {
  TestSite site;
  site.html("/index.html", R"(<!DOCTYPE html><title>main</title><body>
<p id="plain">Plain text</p>
<strong id="phase" role="status" aria-live="polite">Checking</strong>
<p id="polite" aria-live="polite"></p>
<p id="off" aria-live="off"></p>
<div aria-hidden="true"><p id="hidden" role="status"></p></div>
<button id="first" type="button">First</button>
<button id="last" type="button">Last</button>
<p id="error" role="alert"></p>
<script src="regions.js"></script></body>)");
  site.script("/regions.js", std::string(report_script) + page_script);
  return site;
}

struct Change {
  const char* id;
  const char* text;
};

struct RegionCase {
  const char* name;
  std::vector<Change> changes;  // made in one task
  std::vector<Heard> heard;     // what the changes add to what was heard
};

class LiveRegions : public ::testing::TestWithParam<RegionCase> {};

// Each case after the same change of the headline, so a case that should be silent is told from
// one that was not yet delivered: its own changes, then the headline once more.
TEST_P(LiveRegions, ChangesAreHeardOnce) {
  const RegionCase& row = GetParam();
  Listener listener;
  TestSite site = live_region_site();
  Session session(site.context({main_window()}));
  session.run([&](shell::AppHandle& app) {
    ASSERT_TRUE(session.reports().wait("listening"));
    auto set = [&](int round, const std::vector<Change>& changes) {
      Json list = Json::array();
      for (const Change& change : changes) list.push_back({change.id, change.text});
      ASSERT_TRUE(app.emit("set", Json{{"round", round}, {"changes", list}}));
      ASSERT_TRUE(eventually([&] { return session.reports().get("set") == Json(round); }));
    };
    set(1, {{"phase", "Before"}});
    ASSERT_TRUE(eventually([&] { return listener.heard().size() == 1; }));
    set(2, row.changes);
    set(3, {{"phase", "After"}});
    std::vector<Heard> expected{{"Before", ""}};
    expected.insert(expected.end(), row.heard.begin(), row.heard.end());
    expected.push_back({"After", ""});
    EXPECT_TRUE(eventually([&] { return listener.heard().size() >= expected.size(); }));
    EXPECT_EQ(listener.heard(), expected);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveRegions,
    ::testing::Values(
        RegionCase{"Headline", {{"phase", "Access is off"}}, {{"Access is off", ""}}},
        RegionCase{"PoliteRegion", {{"polite", "Polite news"}}, {{"Polite news", ""}}},
        RegionCase{"Alert", {{"error", "It failed"}}, {{"It failed", ""}}},
        // The alert after the headline, as the document orders them, whatever the order set.
        RegionCase{"TogetherInDocumentOrder",
                   {{"error", "It failed"}, {"plain", "Ignored"}, {"phase", "Unverified"}},
                   {{"Unverified", "It failed"}}},
        RegionCase{"Emptied", {{"phase", ""}}, {}},
        RegionCase{"OutsideARegion", {{"plain", "New plain text"}}, {}},
        RegionCase{"RegionOff", {{"off", "Not live"}}, {}},
        RegionCase{"HiddenRegion", {{"hidden", "Hidden news"}}, {}}),
    [](const ::testing::TestParamInfo<RegionCase>& row) { return std::string(row.param.name); });

// Shown again after being hidden: once it has the focus, what the regions say is read, the
// page's focus is back at its start (Tab would reach the first button) and the window's keyboard
// focus is in the page.
TEST(LiveRegionsShown, WindowBroughtForwardReadsTheRegions) {
  Listener listener;
  TestSite site = live_region_site();
  Session session(site.context({main_window()}));
  session.run([&](shell::AppHandle& app) {
    ASSERT_TRUE(session.reports().wait("listening"));
    Json changes =
        Json::array({Json::array({"phase", "Access is off"}), Json::array({"error", "It failed"})});
    ASSERT_TRUE(app.emit("set", Json{{"round", 1}, {"changes", changes}}));
    const Heard both{"Access is off", "It failed"};
    auto times_heard = [&] {
      auto heard = listener.heard();
      return std::count(heard.begin(), heard.end(), both);
    };
    ASSERT_TRUE(eventually([&] { return times_heard() == 1; }));
    std::size_t before = listener.heard().size();
    ASSERT_TRUE(app.emit("focus", "last"));
    ASSERT_TRUE(eventually([&] { return session.reports().get("focused") == Json("last"); }));
    auto window = app.window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->hide());
    ASSERT_TRUE(window->show());
    ASSERT_TRUE(window->focus());
    EXPECT_TRUE(eventually([&] { return listener.heard().size() > before; }));
    auto heard = listener.heard();
    EXPECT_EQ(std::vector<Heard>(heard.begin() + static_cast<std::ptrdiff_t>(before), heard.end()),
              std::vector<Heard>{both});
    EXPECT_TRUE(eventually([&] { return session.reports().get("focused") == Json("body"); }));
    // The keyboard goes to the page, not to the window's frame.
    EXPECT_EQ(on_main(app,
                      [] {
                        GtkWidget* focus = gtk_window_get_focus(find_toplevel(main_title));
                        return focus && WEBKIT_IS_WEB_VIEW(focus);
                      }),
              std::optional<bool>(true));
  });
}

// Main thread: a key press on the main window, as the toolkit delivers it, in its keyboard's own
// key code.
void press(guint keyval) {
  GtkWindow* toplevel = find_toplevel(main_title);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(toplevel));
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(toplevel))));
  event->key.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
  event->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                        &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Alt+F4: the desktop closes the window on the F4, while the Alt the page leaves alone is still
// on its way back to the toolkit, which then finds the window hidden. The first key pressed once
// the window is back still goes to the page: Tab moves the page's focus to its first button.
TEST(LiveRegionsShown, FirstKeyAfterTheWindowHidMidKeyReachesThePage) {
  TestSite site = live_region_site();
  Session session(site.context({main_window()}));
  session.run([&](shell::AppHandle& app) {
    ASSERT_TRUE(session.reports().wait("listening"));
    ASSERT_TRUE(app.emit("focus", "last"));
    ASSERT_TRUE(eventually([&] { return session.reports().get("focused") == Json("last"); }));
    auto window = app.window("main");
    ASSERT_TRUE(window);
    ASSERT_EQ(on_main(app,
                      [] {
                        press(GDK_KEY_Alt_L);
                        gtk_widget_hide(GTK_WIDGET(find_toplevel(main_title)));
                        return true;
                      }),
              std::optional<bool>(true));
    // A task of the page after the key: its answer for the key has come back by then.
    ASSERT_TRUE(app.emit("set", Json{{"round", 1}, {"changes", Json::array()}}));
    ASSERT_TRUE(eventually([&] { return session.reports().get("set") == Json(1); }));
    ASSERT_TRUE(window->show());
    ASSERT_TRUE(window->focus());
    ASSERT_TRUE(eventually([&] { return session.reports().get("focused") == Json("body"); }));
    ASSERT_EQ(on_main(app,
                      [] {
                        press(GDK_KEY_Tab);
                        return true;
                      }),
              std::optional<bool>(true));
    EXPECT_TRUE(eventually([&] { return session.reports().get("focused") == Json("first"); }));
  });
}

}  // namespace
}  // namespace quarn::gui_test
