#pragma once
// A page call of a named native command: the window it came from, the name, the JSON argument
// object, and the reply through which it completes exactly once, from any thread. A reply whose
// last copy goes without completing refuses the call ("Command <name> ended without a result"),
// so no page promise waits forever.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "shell/json.hpp"
#include "shell/messages.hpp"

namespace quarn::shell {

class Reply {
 public:
  using Deliver = std::function<void(Result<Json>)>;
  Reply() = default;
  // `command` names the call in the refusal of a reply dropped unanswered.
  Reply(Deliver deliver, std::string command)
      : state_(std::make_shared<State>(std::move(deliver), std::move(command))) {}

  // Completes the page call; later calls do nothing. Safe on any thread: the backend's
  // `Deliver` hops to the thread that owns the page.
  void complete(Result<Json> result) const {
    if (state_ && !state_->done.exchange(true)) state_->deliver(std::move(result));
  }
  void resolve(Json value) const { complete(std::move(value)); }
  void reject(std::string message) const { complete(std::unexpected(std::move(message))); }

 private:
  struct State {
    State(Deliver d, std::string c) : deliver(std::move(d)), command(std::move(c)) {}
    ~State() {
      if (!done.load()) deliver(std::unexpected(messages::no_result(command)));
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    Deliver deliver;
    std::string command;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string window_label;
  std::string name;
  Json args;  // always a JSON object (an absent argument object arrives as {})
  Reply reply;
};

}  // namespace quarn::shell
