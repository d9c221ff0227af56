#pragma once
// The route of every page call, the same on every backend: the message is read, admitted with
// the window's permitted calls, run as a built-in or handed to the command dispatcher, and
// answered exactly once; every refusal's text is in shell/messages.hpp. A backend only turns the
// page's message into text and makes the Reply that settles the page's promise. Main thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/builder.hpp"
#include "shell/context.hpp"
#include "shell/invocation.hpp"
#include "shell/json.hpp"

namespace quarn::shell {

struct PageCall {
  std::string name;
  Json args;  // an object; an absent or null argument object becomes {}
};

// Reads a message as the bridge script sends it: {"name": <string>, "args": <object>}. Any thread.
[[nodiscard]] Result<PageCall> parse_page_call(std::string_view json);

// What the built-in calls read about the calling window.
struct WindowFacts {
  std::string title;
  int width = 0;  // inner size in logical pixels
  int height = 0;
  bool visible = false;
  bool focused = false;
};

// The backend's side of the built-in calls. Main thread.
class PageHost {
 public:
  virtual ~PageHost() = default;
  // Delivers an event to the page of the window `label`, or to every page.
  virtual void deliver_event(const std::optional<std::string>& label, std::string_view event,
                             const Json& payload) = 0;
  // The live window with this label, or nothing.
  [[nodiscard]] virtual std::optional<WindowFacts> window_facts(std::string_view label) = 0;
};

// Makes the Reply of one call, given the command's name (empty when the message had none).
using MakeReply = std::function<Reply(const std::string& command)>;

class PageRoute {
 public:
  // All four must outlive the route.
  PageRoute(const Context& context, const CommandDispatcher& dispatcher, AppHandle& app,
            PageHost& host);

  // Main thread: answers the message `json` from the page in the window `label`.
  void answer(std::string_view label, std::string_view json, const MakeReply& make_reply);

 private:
  void route(Invocation& call);

  const Context& context_;
  const CommandDispatcher& dispatcher_;
  AppHandle& app_;
  PageHost& host_;
};

}  // namespace quarn::shell
