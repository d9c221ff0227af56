#pragma once
// One instance per desktop session, through GApplication's unique name on the session bus: the
// first launch owns the application's name and brings its windows forward when a later launch
// asks; a later launch asks the owner to come forward and then ends.
//
// Main thread only. The claim waits on the session bus for at most `claim_limit` (a bus that
// does not answer in time counts as no bus); with no session bus configured it asks nothing, so
// it never starts one, and the process runs as the only instance it knows of.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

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

  // `identifier` is the application's reverse-DNS identifier. `on_activate` runs on the main
  // thread, from the main loop, for every later launch in the session.
  [[nodiscard]] static SessionInstance claim(const std::string& identifier,
                                             std::function<void()> on_activate);

  SessionInstance(SessionInstance&&) noexcept = default;
  SessionInstance& operator=(SessionInstance&&) noexcept = default;
  ~SessionInstance() = default;  // an owner gives its name back with the application object

  [[nodiscard]] Role role() const { return role_; }

 private:
  SessionInstance() = default;
  static void on_activate_signal(GApplication* application, gpointer on_activate);

  Role role_ = Role::alone;
  std::unique_ptr<std::function<void()>> on_activate_;
  ObjectPtr<GApplication> application_;
};

}  // namespace quarn::shell::gtk
