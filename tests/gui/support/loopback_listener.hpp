#pragma once
// A TCP listener on 127.0.0.1 (a free port) that counts the connections made to it and closes
// each at once. Nothing is expected to connect; the count says whether something did.
#include <atomic>
#include <thread>

namespace quarn::gui_test {

class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] int connections() const { return connections_.load(); }

 private:
  void accept_loop();
  int socket_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace quarn::gui_test
