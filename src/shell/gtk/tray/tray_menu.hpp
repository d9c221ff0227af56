#pragma once
// Tray menu items and the tray menu as GTK widgets. Items are made and joined into a menu on the
// main thread; an item's text may be changed from any thread (the change is made on the main
// thread and the call waits for it). A click on an item reaches the tray's menu-click handler,
// on the main thread, with the item's id.
#include <gtk/gtk.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/gtk/main_thread_check.hpp"
#include "shell/gtk/main_thread_ptr.hpp"
#include "shell/main_thread_queue.hpp"
#include "shell/tray.hpp"

namespace quarn::shell::gtk {

// Where clicks on the items of one menu go. Main thread.
struct ClickRoute {
  AppHandle* app = nullptr;
  MenuClickHandler handler;
};

// Destroys the menu's popup window and gives back our reference. Main thread.
void destroy_menu(GtkWidget* menu);

class MenuItemHandle final : public MenuItem {
 public:
  // Main thread.
  [[nodiscard]] static std::shared_ptr<MenuItemHandle> create(
      std::shared_ptr<MainThreadQueue> queue, std::string id, std::string text, bool enabled);

  [[nodiscard]] const std::string& id() const override { return core_->id; }
  Result<void> set_text(std::string text) override;

  // Main thread.
  [[nodiscard]] GtkWidget* widget() const {
    QUARN_MAIN_THREAD_ONLY();
    return widget_.get();
  }
  [[nodiscard]] bool in_menu() const {
    QUARN_MAIN_THREAD_ONLY();
    return core_->route != nullptr;
  }
  void route_to(std::shared_ptr<ClickRoute> route) {
    QUARN_MAIN_THREAD_ONLY();
    core_->route = std::move(route);
  }

  struct Core {
    std::string id;
    std::shared_ptr<ClickRoute> route;
  };

 private:
  MenuItemHandle(std::shared_ptr<MainThreadQueue> queue, GtkWidget* widget,
                 std::shared_ptr<Core> core);
  std::shared_ptr<MainThreadQueue> queue_;
  // The status line is held by the monitor, so an item may be dropped last by any thread.
  MainThreadPtr<GtkWidget, g_object_unref> widget_;
  std::shared_ptr<Core> core_;
};

class MenuHandle final : public Menu {
 public:
  // Main thread. Fails for an item of another backend or one that is in a menu already.
  [[nodiscard]] static Result<std::shared_ptr<MenuHandle>> create(
      AppHandle& app, std::shared_ptr<MainThreadQueue> queue,
      const std::vector<std::shared_ptr<MenuItem>>& items);

  // Main thread.
  [[nodiscard]] GtkWidget* widget() const {
    QUARN_MAIN_THREAD_ONLY();
    return widget_.get();
  }
  void on_click(MenuClickHandler handler) {
    QUARN_MAIN_THREAD_ONLY();
    route_->handler = std::move(handler);
  }
  // Any thread: the queue that carries this menu's work to the main thread.
  [[nodiscard]] const std::shared_ptr<MainThreadQueue>& queue() const { return queue_; }

 private:
  MenuHandle(std::shared_ptr<MainThreadQueue> queue, GtkWidget* widget,
             std::shared_ptr<ClickRoute> route);
  std::shared_ptr<MainThreadQueue> queue_;
  MainThreadPtr<GtkWidget, destroy_menu> widget_;
  std::shared_ptr<ClickRoute> route_;
};

}  // namespace quarn::shell::gtk
