// The tray on a desktop whose tray host is tests/support/tray_host.py (QUARN_TRAY=1): the icon
// registers, its menu reads back over D-Bus as a host shows it, text changes from a worker reach
// it, a "clicked" event reaches the menu-click handler, and the image folder is private and goes
// with the application. The images come also at twice the size, every pixel doubled, where a
// host at scale 2 looks; an attention image that cannot be written costs only the attention.
#include "shell/gtk/tray/tray_icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "base/result.hpp"
#include "support/dbus_menu.hpp"
#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"
#include "support/tray_options.hpp"

namespace quarn::gui_test {
namespace {

// A 16 x 16 image with a few opaque pixels of one colour and the rest transparent.
shell::RgbaImage test_image() {
  shell::RgbaImage image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)};
  for (int row = 2; row < 14; ++row) {
    for (int column = 3; column < 6; ++column) {
      auto at = static_cast<std::size_t>((row * 16 + column) * 4);
      image.pixels[at] = 100;
      image.pixels[at + 1] = 165;
      image.pixels[at + 2] = 190;
      image.pixels[at + 3] = 255;
    }
  }
  return image;
}

// The same with a red pixel block beside it, as an attention image.
shell::RgbaImage attention_image() {
  auto image = test_image();
  for (std::size_t at = (12 * 16 + 12) * 4; at < (12 * 16 + 15) * 4; at += 4) {
    image.pixels[at] = 224;
    image.pixels[at + 3] = 255;
  }
  return image;
}

std::vector<std::uint8_t> pixels_of(GdkPixbuf* pixbuf) {
  std::vector<std::uint8_t> pixels;
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  if (gdk_pixbuf_get_n_channels(pixbuf) == 4) {
    for (int row = 0; row < height; ++row) {
      pixels.insert(pixels.end(), data + row * stride, data + row * stride + width * 4);
    }
  }
  return pixels;
}

std::vector<std::uint8_t> read_png(const std::string& file) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
  if (!pixbuf) {
    g_clear_error(&error);
    return {};
  }
  auto pixels = pixels_of(pixbuf);
  g_object_unref(pixbuf);
  return pixels;
}

// The menu the setup step builds; clicks are recorded as a list of ids.
struct TrayFixture {
  std::shared_ptr<shell::MenuItem> status_item;
  Reports clicks;
  std::atomic<bool> clicks_on_main{true};
  std::optional<std::string> failure;
  std::shared_ptr<shell::TrayAttention> attention = std::make_shared<shell::TrayAttention>();

  shell::SetupStep setup(std::thread::id main_thread) {
    return [this, main_thread](shell::AppHandle& app) -> Result<void> {
      auto status = app.create_menu_item("status", "Access: checking\u2026", false);
      auto pause = app.create_menu_item("pause", "Pause F+S access", true);
      auto quit = app.create_menu_item("quit", "Pause access and quit", true);
      if (!status || !pause || !quit) return std::unexpected("cannot create the items");
      auto menu = app.create_menu({*status, *pause, *quit});
      if (!menu) return std::unexpected(menu.error());
      shell::TrayIconOptions options;
      options.id = "quarn-test";
      options.image = test_image();
      options.tooltip = "Quarn \u2014 verify access in controls";
      options.menu = *menu;
      options.attention_image = attention_image();
      options.attention = attention;
      options.on_menu_click = [this, main_thread](shell::AppHandle&, std::string_view id) {
        if (std::this_thread::get_id() != main_thread) clicks_on_main = false;
        auto list = clicks.get("ids").value_or(Json::array());
        list.push_back(std::string(id));
        clicks.put("ids", list);
      };
      auto created = app.create_tray_icon(std::move(options));
      if (!created) return std::unexpected(created.error());
      status_item = *status;
      return {};
    };
  }
};

// However the indicator library's start-up went, the item ends up registered with the watcher,
// once, at the indicator's path for the id, and answers there as the tray icon.
TEST(Tray, RegistersItsItemWithTheWatcher) {
  TestSite site = site_reporting_load();
  TrayFixture tray;
  SessionOptions options;
  options.setup = tray.setup(std::this_thread::get_id());
  Session session(site.context({main_window()}), std::move(options));
  int status = session.run([&](shell::AppHandle&) {
    TrayBus bus;
    std::vector<std::string> items;
    ASSERT_TRUE(eventually([&] {
      items = bus.registered_items().value_or(std::vector<std::string>{});
      return !items.empty();
    }));
    ASSERT_EQ(items.size(), 1u);
    TrayItemAddress item = parse_item(items[0]);
    EXPECT_EQ(item.path, "/org/ayatana/NotificationItem/quarn_test");
    EXPECT_EQ(bus.item_property(item, "Id"), "quarn-test");
  });
  EXPECT_EQ(status, Session::driver_done);
}

TEST(Tray, ShowsItsMenuToTheHostAndForwardsClicks) {
  TestSite site = site_reporting_load();
  TrayFixture tray;
  SessionOptions options;
  options.setup = tray.setup(std::this_thread::get_id());
  Session session(site.context({main_window()}), std::move(options));
  std::string folder;
  int status = session.run([&](shell::AppHandle&) {
    TrayBus bus;
    std::vector<std::string> items;
    ASSERT_TRUE(eventually([&] {
      items = bus.registered_items().value_or(std::vector<std::string>{});
      return !items.empty();
    }));
    ASSERT_EQ(items.size(), 1u);
    TrayItemAddress item = parse_item(items[0]);
    EXPECT_EQ(item.path, "/org/ayatana/NotificationItem/quarn_test");
    std::string menu_path = item.path + "/Menu";
    EXPECT_EQ(bus.item_property(item, "Menu"), menu_path);
    EXPECT_EQ(bus.item_property(item, "Status"), "Active");
    EXPECT_EQ(bus.item_property(item, "Title"), "Quarn \u2014 verify access in controls");
    EXPECT_EQ(bus.item_property(item, "IconAccessibleDesc"),
              "Quarn \u2014 verify access in controls");

    // The image: a PNG in a private folder under the runtime folder, with the drawn pixels.
    folder = bus.item_property(item, "IconThemePath").value_or("");
    auto icon = bus.item_property(item, "IconName").value_or("");
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(std::filesystem::path(folder).parent_path(),
              std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")));
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(read_png(folder + "/" + icon + ".png"), test_image().pixels);

    std::vector<MenuEntry> entries;
    ASSERT_TRUE(eventually([&] {
      entries = bus.menu(item, menu_path).value_or(std::vector<MenuEntry>{});
      return entries.size() == 3;
    }));
    EXPECT_EQ(entries[0].label, "Access: checking\u2026");
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_EQ(entries[1].label, "Pause F+S access");
    EXPECT_TRUE(entries[1].enabled);
    EXPECT_EQ(entries[2].label, "Pause access and quit");
    EXPECT_TRUE(entries[2].enabled);

    // The status line's text, changed from this worker thread, is what the host reads next.
    ASSERT_TRUE(tray.status_item);
    ASSERT_TRUE(tray.status_item->set_text("Access: paused"));
    EXPECT_TRUE(eventually([&] {
      auto now = bus.menu(item, menu_path);
      return now && now->size() == 3 && (*now)[0].label == "Access: paused";
    }));

    // Clicks as a host sends them reach the handler, on the main thread, with the item's id.
    ASSERT_TRUE(bus.click(item, menu_path, entries[1].id));
    ASSERT_TRUE(bus.click(item, menu_path, entries[2].id));
    EXPECT_TRUE(eventually([&] {
      return tray.clicks.get("ids") == Json{"pause", "quit"};
    })) << tray.clicks.get("ids").value_or(Json());
    EXPECT_TRUE(tray.clicks_on_main.load());
  });
  EXPECT_EQ(status, Session::driver_done);
  ASSERT_FALSE(folder.empty());
  EXPECT_FALSE(std::filesystem::exists(folder)) << "the image folder goes at exit";
  // The item outlives the loop (the monitor may hold it): changing it now fails quietly.
  ASSERT_TRUE(tray.status_item);
  EXPECT_FALSE(tray.status_item->set_text("Access: unverified"));
}

// The one item the watcher lists, once it lists any.
std::optional<TrayItemAddress> registered_item(TrayBus& bus) {
  std::vector<std::string> items;
  if (!eventually([&] {
        items = bus.registered_items().value_or(std::vector<std::string>{});
        return !items.empty();
      })) {
    return std::nullopt;
  }
  return parse_item(items[0]);
}

// The attention state, asked for from a worker thread, reaches the host as the item's Status,
// with the attention image beside the usual one; the tooltip and the icon stay as they are.
TEST(Tray, FollowsTheAttentionWishFromAnyThread) {
  TestSite site = site_reporting_load();
  TrayFixture tray;
  SessionOptions options;
  options.setup = tray.setup(std::this_thread::get_id());
  Session session(site.context({main_window()}), std::move(options));
  int status = session.run([&](shell::AppHandle&) {
    TrayBus bus;
    auto registered = registered_item(bus);
    ASSERT_TRUE(registered.has_value());
    const TrayItemAddress& item = *registered;
    EXPECT_EQ(bus.item_property(item, "Status"), "Active");
    auto folder = bus.item_property(item, "IconThemePath").value_or("");
    auto icon = bus.item_property(item, "IconName").value_or("");
    auto attention_icon = bus.item_property(item, "AttentionIconName").value_or("");
    ASSERT_FALSE(attention_icon.empty());
    EXPECT_NE(attention_icon, icon);
    EXPECT_EQ(read_png(folder + "/" + attention_icon + ".png"), attention_image().pixels);
    EXPECT_EQ(bus.item_property(item, "AttentionAccessibleDesc"),
              "Quarn \u2014 verify access in controls");

    for (bool wanted : {true, false, true, false}) {
      tray.attention->set(wanted);
      std::string expected = wanted ? "NeedsAttention" : "Active";
      EXPECT_TRUE(eventually([&] { return bus.item_property(item, "Status") == expected; }))
          << expected;
      EXPECT_EQ(bus.item_property(item, "IconName"), icon);
      EXPECT_EQ(bus.item_property(item, "Title"), "Quarn \u2014 verify access in controls");
    }
  });
  EXPECT_EQ(status, Session::driver_done);
}

// What a host that looks icons up with GTK's icon theme gets for `icon` at 16 px and `scale`,
// with the item's folder on its search path: the file it picks and its pixels. Main thread.
struct Looked {
  std::string file;
  int width = 0;
  std::vector<std::uint8_t> pixels;
};
Looked look_up_as_a_host(const std::string& folder, const std::string& icon, int scale) {
  Looked looked;
  GtkIconTheme* theme = gtk_icon_theme_new();
  gtk_icon_theme_append_search_path(theme, folder.c_str());
  GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(theme, icon.c_str(), 16, scale,
                                                           static_cast<GtkIconLookupFlags>(0));
  if (info) {
    looked.file = gtk_icon_info_get_filename(info);
    GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, nullptr);
    if (pixbuf) {
      looked.width = gdk_pixbuf_get_width(pixbuf);
      looked.pixels = pixels_of(pixbuf);
      g_object_unref(pixbuf);
    }
    g_object_unref(info);
  }
  g_object_unref(theme);
  return looked;
}

// Whether `big` is `small` (n x n, RGBA) with every pixel a 2 x 2 block.
bool is_doubled(const std::vector<std::uint8_t>& small, const std::vector<std::uint8_t>& big,
                int n) {
  auto side = static_cast<std::size_t>(n);
  if (small.size() != side * side * 4 || big.size() != side * side * 16) return false;
  for (std::size_t row = 0; row < 2 * side; ++row) {
    for (std::size_t column = 0; column < 2 * side; ++column) {
      for (std::size_t channel = 0; channel < 4; ++channel) {
        if (big[(row * 2 * side + column) * 4 + channel] !=
            small[((row / 2) * side + column / 2) * 4 + channel]) {
          return false;
        }
      }
    }
  }
  return true;
}

// Both images, the icon's and the attention one: the 16 x 16 picture as drawn, and at scale 2
// the same picture 32 x 32 with every pixel doubled, which is what a GTK host finds.
TEST(Tray, OffersItsImagesDoubledForAHostAtScaleTwo) {
  TestSite site = site_reporting_load();
  TrayFixture tray;
  SessionOptions options;
  options.setup = tray.setup(std::this_thread::get_id());
  Session session(site.context({main_window()}), std::move(options));
  int status = session.run([&](shell::AppHandle& app) {
    TrayBus bus;
    auto registered = registered_item(bus);
    ASSERT_TRUE(registered.has_value());
    auto folder = bus.item_property(*registered, "IconThemePath").value_or("");
    ASSERT_FALSE(folder.empty());
    struct Image {
      std::string name;
      std::vector<std::uint8_t> drawn;
    };
    const Image images[] = {
        {bus.item_property(*registered, "IconName").value_or(""), test_image().pixels},
        {bus.item_property(*registered, "AttentionIconName").value_or(""),
         attention_image().pixels},
    };
    for (const auto& image : images) {
      SCOPED_TRACE(image.name);
      ASSERT_FALSE(image.name.empty());
      auto at_one = on_main(app, [&] { return look_up_as_a_host(folder, image.name, 1); });
      auto at_two = on_main(app, [&] { return look_up_as_a_host(folder, image.name, 2); });
      ASSERT_TRUE(at_one && at_two);
      EXPECT_TRUE(at_one->file.starts_with(folder + "/")) << at_one->file;
      EXPECT_TRUE(at_two->file.starts_with(folder + "/")) << at_two->file;
      EXPECT_EQ(at_one->width, 16);
      EXPECT_EQ(at_one->pixels, image.drawn) << "the 16 x 16 picture as it was drawn";
      EXPECT_EQ(at_two->width, 32);
      EXPECT_TRUE(is_doubled(at_one->pixels, at_two->pixels, 16)) << at_two->file;
      // Every copy a host of another kind may pick, by its folder's size.
      EXPECT_EQ(read_png(folder + "/" + image.name + ".png"), image.drawn);
      EXPECT_EQ(read_png(folder + "/hicolor/16x16/apps/" + image.name + ".png"), image.drawn);
      for (const char* big : {"32x32", "16x16@2"}) {
        EXPECT_TRUE(is_doubled(
            image.drawn, read_png(folder + "/hicolor/" + big + "/apps/" + image.name + ".png"), 16))
            << big;
      }
    }
  });
  EXPECT_EQ(status, Session::driver_done);
}

// The attention image cannot be written (here: the backend is handed one that does not fit its
// size, which the shell's own check would refuse): the icon is made all the same and works, it
// only never asks for attention.
TEST(Tray, AnAttentionImageThatCannotBeWrittenCostsOnlyTheAttention) {
  TestSite site = site_reporting_load();
  auto attention = std::make_shared<shell::TrayAttention>();
  std::optional<Result<void>> created;
  std::unique_ptr<shell::gtk::TrayIcon> icon;
  SessionOptions options;
  options.setup = [&](shell::AppHandle& app) -> Result<void> {
    auto open = app.create_menu_item("open", "Open controls", true);
    if (!open) return std::unexpected(open.error());
    auto menu = app.create_menu({*open});
    if (!menu) return std::unexpected(menu.error());
    shell::TrayIconOptions tray = plain_tray_options(*menu);
    tray.image = test_image();
    tray.attention = attention;
    tray.attention_image = shell::RgbaImage{16, 16, {}};
    auto made = shell::gtk::TrayIcon::create(app, std::move(tray));
    if (made) {
      icon = std::move(*made);
      created = Result<void>{};
    } else {
      created = std::unexpected(made.error());
    }
    return {};
  };
  Session session(site.context({main_window()}), std::move(options));
  int status = session.run([&](shell::AppHandle& app) {
    // The icon goes on the main thread, before the application, however the checks end.
    struct Removal {
      shell::AppHandle& app;
      std::unique_ptr<shell::gtk::TrayIcon>& icon;
      ~Removal() {
        (void)app.run_and_wait([this] { icon.reset(); });
      }
    } removal{app, icon};
    ASSERT_EQ(on_main(app, [&] { return created.has_value() && created->has_value(); }), true)
        << (created && !*created ? created->error() : "");
    TrayBus bus;
    auto registered = registered_item(bus);
    ASSERT_TRUE(registered.has_value());
    EXPECT_EQ(registered->path, "/org/ayatana/NotificationItem/quarn_test");
    auto folder = bus.item_property(*registered, "IconThemePath").value_or("");
    auto name = bus.item_property(*registered, "IconName").value_or("");
    EXPECT_EQ(read_png(folder + "/" + name + ".png"), test_image().pixels);
    EXPECT_EQ(bus.item_property(*registered, "Status"), "Active");
    // Asked for, the attention changes nothing the host sees.
    attention->set(true);
    ASSERT_TRUE(app.run_and_wait([] {}));
    ASSERT_TRUE(app.run_and_wait([] {}));
    EXPECT_EQ(bus.item_property(*registered, "Status"), "Active");
    EXPECT_EQ(bus.item_property(*registered, "IconName"), name);
  });
  EXPECT_EQ(status, Session::driver_done);
}

}  // namespace
}  // namespace quarn::gui_test
