// Whether a host shows the icon, from the facts the tray icon follows: a table of desktops, and
// the two rules that hold across every combination (with a watcher an XEmbed manager counts for
// nothing, since the indicator does not fall back to it; without one only the manager counts).
#include "shell/gtk/tray/tray_presence.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace quarn::shell::gtk {
namespace {

struct Desktop {
  const char* name;
  TrayFacts facts;
  bool shown;
};

const Desktop desktops[] = {
    {"nothing", {}, false},
    {"an XEmbed tray alone", {.xembed_manager = true}, true},
    {"a watcher without a host, and an XEmbed tray",
     {.watcher_owned = true, .item_listed = true, .xembed_manager = true},
     false},
    {"a watcher with a host that lists the item",
     {.watcher_owned = true, .host_registered = true, .item_listed = true},
     true},
    {"a watcher with a host that does not list the item yet",
     {.watcher_owned = true, .host_registered = true, .xembed_manager = true},
     false},
    {"a watcher with a host, and an XEmbed tray",
     {.watcher_owned = true, .host_registered = true, .item_listed = true, .xembed_manager = true},
     true},
    {"a host whose own name is on the bus",
     {.watcher_owned = true,
      .host_registered = true,
      .host_name_owned = true,
      .host_name_seen = true,
      .item_listed = true},
     true},
    {"a host's name, before the host registered with the watcher",
     {.watcher_owned = true, .host_name_owned = true, .host_name_seen = true, .item_listed = true},
     false},
    {"a watcher that still says registered after the host's name went",
     {.watcher_owned = true, .host_registered = true, .host_name_seen = true, .item_listed = true},
     false},
    {"the same, with an XEmbed tray",
     {.watcher_owned = true,
      .host_registered = true,
      .host_name_seen = true,
      .item_listed = true,
      .xembed_manager = true},
     false},
};

void PrintTo(const Desktop& row, std::ostream* out) { *out << row.name; }

class TrayShowsIcon : public testing::TestWithParam<Desktop> {};

TEST_P(TrayShowsIcon, OnEachDesktop) {
  EXPECT_EQ(tray_shows_icon(GetParam().facts), GetParam().shown) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Desktops, TrayShowsIcon, testing::ValuesIn(desktops),
                         [](const testing::TestParamInfo<Desktop>& row) {
                           std::string name;
                           for (const char* c = row.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// Every combination of the six facts.
TrayFacts combination(unsigned bits) {
  return TrayFacts{.watcher_owned = (bits & 1U) != 0,
                   .host_registered = (bits & 2U) != 0,
                   .host_name_owned = (bits & 4U) != 0,
                   .host_name_seen = (bits & 8U) != 0,
                   .item_listed = (bits & 16U) != 0,
                   .xembed_manager = (bits & 32U) != 0};
}

TEST(TrayShowsIconRules, WithAWatcherAnXembedTrayChangesNothing) {
  for (unsigned bits = 0; bits < 64; ++bits) {
    TrayFacts facts = combination(bits);
    if (!facts.watcher_owned) continue;
    TrayFacts with = facts;
    TrayFacts without = facts;
    with.xembed_manager = true;
    without.xembed_manager = false;
    EXPECT_EQ(tray_shows_icon(with), tray_shows_icon(without)) << bits;
  }
}

TEST(TrayShowsIconRules, WithoutAWatcherOnlyTheXembedTrayCounts) {
  for (unsigned bits = 0; bits < 64; ++bits) {
    TrayFacts facts = combination(bits);
    if (facts.watcher_owned) continue;
    EXPECT_EQ(tray_shows_icon(facts), facts.xembed_manager) << bits;
  }
}

TEST(TrayShowsIconRules, NeverShownWithoutTheWatchersWordOrTheItemListed) {
  for (unsigned bits = 0; bits < 64; ++bits) {
    TrayFacts facts = combination(bits);
    if (!facts.watcher_owned || (facts.host_registered && facts.item_listed)) continue;
    EXPECT_FALSE(tray_shows_icon(facts)) << bits;
  }
}

}  // namespace
}  // namespace quarn::shell::gtk
