#include "agent/exchange.hpp"

#include <unistd.h>

#include "agent/descriptor.hpp"
#include "agent/local_socket.hpp"
#include "agent/loopback_connection.hpp"
#include "agent/messages.hpp"
#include "agent/request_text.hpp"
#include "agent/response.hpp"

namespace quarn::agent {

namespace {

Result<Connection> connect_on_port(std::uint16_t port) {
  auto connection = LoopbackConnection::open(port, connect_timeout);
  if (!connection) return std::unexpected(std::move(connection.error()));
  // Another local user may listen on a port our agent left behind. Such a peer, or one whose
  // owner cannot be told, is treated as no agent at all: it gets no byte, least of all the
  // token, and nothing it could say is heard.
  if (connection->peer_owner() != ::geteuid()) {
    return fail(messages::cannot_verify);
  }
  return std::move(*connection).release();
}

// The agent's local socket when the descriptor names one, and then that alone: another user who
// holds every port could otherwise take the exchange back to TCP by keeping the socket from us.
Result<Connection> connect_to_agent(const Descriptor& descriptor) {
  if (!descriptor.socket) return connect_on_port(descriptor.port);
  const std::optional<std::filesystem::path> folder = quarn_folder();
  if (!folder) return fail(messages::cannot_verify);
  return open_local_socket(*folder, *descriptor.socket, connect_timeout);
}

// Connects, sends the request and reads the answer; the connection is closed on return,
// whatever the outcome.
Result<std::string> exchange_bytes(const Descriptor& descriptor, std::optional<bool> access) {
  auto connection = connect_to_agent(descriptor);
  if (!connection) return std::unexpected(std::move(connection.error()));

  if (auto set = connection->set_timeouts(receive_timeout(access), send_timeout); !set) {
    return std::unexpected(std::move(set.error()));
  }
  if (auto sent = connection->send_all(request_text(descriptor, access)); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  // One byte past the limit is kept, so an oversized answer is told apart from a full one.
  return connection->receive_until_close(response_size_limit + 1);
}

}  // namespace

Result<Json> request(std::optional<bool> access) {
  auto descriptor = load_descriptor();
  if (!descriptor) return std::unexpected(std::move(descriptor.error()));

  auto received = exchange_bytes(*descriptor, access);
  if (!received) return std::unexpected(std::move(received.error()));

  auto record = process_response(*received, descriptor->nodeId);
  if (record && carries_token(*record, descriptor->token)) {
    return fail(messages::invalid_status);
  }
  return record;
}

}  // namespace quarn::agent
