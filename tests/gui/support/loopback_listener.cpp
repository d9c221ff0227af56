/*
 * Counts TCP connections on a loopback port from a background thread, which the constructor starts
 * last and the destructor joins before it closes the socket.
 */
#include "support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quarn::gui_test {

LoopbackListener::LoopbackListener() {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed address asks for port 0, so the kernel picks a free one, and getsockname reads back
  // which.
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(socket_, 16) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(socket_);
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { accept_loop(); });
}

LoopbackListener::~LoopbackListener() {
  stopping_.store(true);
  thread_.join();
  ::close(socket_);
}

void LoopbackListener::accept_loop() {
  while (!stopping_.load()) {
    pollfd entry{socket_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stopping_ when nobody connects; without it the
    // destructor's join could wait forever.
    if (::poll(&entry, 1, 50) <= 0) continue;
    int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      ++connections_;
      ::close(client);
    }
  }
}

}  // namespace quarn::gui_test
