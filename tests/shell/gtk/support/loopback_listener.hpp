#pragma once
// A TCP listener on 127.0.0.1 (a free port) that counts the connections made to it, keeps the
// first line of each request sent on them (waiting up to a second for it) and closes each.
// Nothing is expected to connect; the count and the lines say whether something did.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarn::gui_test {

class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] int connections() const { return connections_.load(); }
  [[nodiscard]] std::vector<std::string> request_lines() const;
  // Connects once itself and waits (up to `limit`) until that connection has been handled, so
  // every connection made before it has been counted and read: what "nothing connected" is
  // checked after. The listener's own connection is not counted. False on timeout.
  [[nodiscard]] bool caught_up(std::chrono::milliseconds limit);

 private:
  void accept_loop();
  int socket_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> marks_{0};  // the listener's own connections handled
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> request_lines_;
  std::thread thread_;
};

}  // namespace quarn::gui_test
