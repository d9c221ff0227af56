#pragma once
// An agent stand-in for many exchanges at once: one thread serves every connection from a
// single poll loop, so hundreds of simultaneous callers are taken in at once even on a slow,
// busy or sanitised build (a thread per connection would itself become the bottleneck).
//
// Each request read is numbered in order of arrival; its answer, made by the given function,
// is held back for `hold` before it is sent, so exchanges made together are seen together.
// The agent notes the most answers it held at the same time.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace quarn::faults {

class NumberingAgent {
 public:
  using AnswerFor = std::function<std::string(std::size_t serial, std::string_view request)>;

  NumberingAgent(AnswerFor answer_for, std::chrono::milliseconds hold);
  ~NumberingAgent();
  NumberingAgent(const NumberingAgent&) = delete;
  NumberingAgent& operator=(const NumberingAgent&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::size_t most_held_at_once() const { return most_held_.load(); }

 private:
  void serve();

  AnswerFor answer_for_;
  std::chrono::milliseconds hold_;
  int listener_ = -1;
  int stop_read_ = -1;
  int stop_write_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> most_held_{0};
  std::thread loop_;
};

}  // namespace quarn::faults
