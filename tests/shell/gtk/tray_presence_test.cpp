// Whether a host shows the icon, from the facts the tray icon follows: a table of desktops as they
// are seen, each row a moment of a real desktop's life (with a watcher an XEmbed manager counts
// for nothing, since the indicator does not fall back to it; without one only the manager
// counts).
#include "shell/gtk/tray/tray_presence.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace quarn::shell::gtk {
namespace {

// The name serves twice: as the text of a failure and, stripped to letters and digits, as the
// test's name. Facts a row does not mention keep the defaults of TrayFacts.
struct Desktop {
  const char* name;
  TrayFacts facts;
  bool shown;
};

// A host name that was seen but is no longer owned outweighs host_registered, so the icon counts
// as not shown. With watcher_apart, host_registered is not enough: watcher_owned, host_registered
// and item_listed give true by themselves, but false once watcher_apart joins them, until
// host_name_owned holds too. The designated initializers must keep the order in which TrayFacts
// declares its fields.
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
    {"kded's watcher before plasmashell started: its word alone",
     {.watcher_owned = true, .host_registered = true, .item_listed = true, .watcher_apart = true},
     false},
    {"kded's watcher with plasmashell's tray",
     {.watcher_owned = true,
      .host_registered = true,
      .host_name_owned = true,
      .host_name_seen = true,
      .item_listed = true,
      .watcher_apart = true},
     true},
    {"kded's watcher after plasmashell went",
     {.watcher_owned = true,
      .host_registered = true,
      .host_name_seen = true,
      .item_listed = true,
      .watcher_apart = true},
     false},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Desktop; without it a row would be printed as raw bytes.
void PrintTo(const Desktop& row, std::ostream* out) { *out << row.name; }

class TrayShowsIcon : public testing::TestWithParam<Desktop> {};

TEST_P(TrayShowsIcon, OnEachDesktop) {
  EXPECT_EQ(tray_shows_icon(GetParam().facts), GetParam().shown) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Desktops, TrayShowsIcon, testing::ValuesIn(desktops),
                         [](const testing::TestParamInfo<Desktop>& row) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // wants each name unique, so "an XEmbed tray alone" becomes
                           // "anXEmbedtrayalone". Two rows differing only in spaces or punctuation
                           // would clash.
                           std::string name;
                           for (const char* c = row.param.name; *c != '\0'; ++c) {
                             // The cast matters where char is signed: isalnum is undefined for
                             // negative values other than EOF.
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace quarn::shell::gtk
