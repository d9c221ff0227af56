#pragma once
// A page call of a named native command: the window it came from, the name, the JSON argument
// object, and the reply through which it completes exactly once, from any thread.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "shell/json.hpp"

namespace quarn::shell {

class Reply {
 public:
  using Deliver = std::function<void(Result<Json>)>;
  Reply() = default;
  explicit Reply(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

  // Completes the page call; later calls do nothing. Safe on any thread: the backend's
  // `Deliver` hops to the thread that owns the page.
  void complete(Result<Json> result) const {
    if (state_ && !state_->done.exchange(true)) state_->deliver(std::move(result));
  }
  void resolve(Json value) const { complete(std::move(value)); }
  void reject(std::string message) const { complete(std::unexpected(std::move(message))); }

 private:
  struct State {
    explicit State(Deliver d) : deliver(std::move(d)) {}
    Deliver deliver;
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
