#pragma once
// One instance per desktop session, through the application's name on the session bus: the
// first launch owns the name and brings its windows forward when a later launch asks; a later
// launch asks the owner to come forward and then ends. Both sides talk as GApplication does
// (same name, same object path, same calls), so desktop launchers and GApplication-based
// launches of the application meet the running instance.
//
// Main thread only, and nothing in it waits: the claim runs on the thread's main loop and
// decides once, within `claim_limit` (a bus that does not answer in time counts as no bus). With
// no session bus configured it asks nothing, so it never starts one, and decides `alone` at once.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/glib_ptr.hpp"

namespace quarn::shell::gtk {

inline constexpr std::chrono::milliseconds claim_limit{1000};

class SessionInstance {
 public:
  enum class Role {
    owner,      // this process holds the name; `on_activate` runs when a later launch asks
    forwarded,  // another process holds it and was asked to bring its windows forward
    alone,      // no usable session bus or no valid identifier: run without the name
  };

  // Starts claiming `identifier` (the application's reverse-DNS identifier) and returns at once,
  // whatever the bus does. `on_decided` runs once, from the main loop, when the role is known, at
  // the latest `limit` later. `on_activate` runs from the main loop for every later launch in the
  // session while this object owns the name.
  [[nodiscard]] static std::unique_ptr<SessionInstance> claim(
      const std::string& identifier, std::function<void()> on_activate,
      std::function<void(Role)> on_decided, std::chrono::milliseconds limit = claim_limit);

  // Stops a claim in progress (`on_decided` then never runs); an owner gives its name back.
  ~SessionInstance();
  SessionInstance(const SessionInstance&) = delete;
  SessionInstance& operator=(const SessionInstance&) = delete;

  // Empty until decided.
  [[nodiscard]] std::optional<Role> role() const { return role_; }

  // Where GApplication would serve `identifier`: '/' + identifier, '.' → '/', '-' → '_'.
  [[nodiscard]] static std::string object_path(const std::string& identifier);

 private:
  SessionInstance(const std::string& identifier, std::function<void()> on_activate,
                  std::function<void(Role)> on_decided, std::chrono::milliseconds limit);

  void start(const std::string& address);
  void decide(Role role);
  [[nodiscard]] bool serve();
  void stop_serving();
  void ask_owner();

  static gboolean on_limit(gpointer self);
  static gboolean on_no_bus(gpointer self);
  static void on_connected(GObject* source, GAsyncResult* result, gpointer self);
  static void on_name_requested(GObject* source, GAsyncResult* result, gpointer self);
  static void on_owner_answered(GObject* source, GAsyncResult* result, gpointer self);
  static void on_method_call(GDBusConnection* connection, const gchar* sender,
                             const gchar* object_path, const gchar* interface_name,
                             const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

  const std::string identifier_;
  const std::string object_path_;
  std::function<void()> on_activate_;
  std::function<void(Role)> on_decided_;
  const std::chrono::milliseconds limit_;
  std::optional<Role> role_;
  ObjectPtr<GCancellable> cancellable_;
  ObjectPtr<GDBusConnection> connection_;  // a connection of our own: closing it frees the name
  std::vector<guint> registrations_;
  guint pending_source_ = 0;  // the bound while asking, or the decision without a bus
  bool owns_name_ = false;
  bool asked_owner_ = false;
};

}  // namespace quarn::shell::gtk
