#pragma once
// A loopback port whose connections the kernel completes but nobody ever accepts or reads: a
// client can connect and send a small request, and then waits in vain for any answer.

#include <cstdint>

namespace quarn::faults {

class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace quarn::faults
