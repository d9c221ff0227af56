#include "agent/exchange.hpp"

#include <unistd.h>

#include "agent/descriptor.hpp"
#include "agent/loopback_connection.hpp"
#include "agent/messages.hpp"
#include "agent/request_text.hpp"
#include "agent/response.hpp"

namespace quarn::agent {

namespace {

// Connects, sends the request and reads the answer; the connection is closed on return,
// whatever the outcome.
Result<std::string> exchange_bytes(const Descriptor& descriptor, std::optional<bool> access) {
  auto connection = LoopbackConnection::open(descriptor.port, connect_timeout);
  if (!connection) return std::unexpected(std::move(connection.error()));
  // Another local user may listen on a port our agent left behind. Such a peer, or one whose
  // owner cannot be told, is treated as no agent at all: it gets no byte, least of all the
  // token, and nothing it could say is heard.
  if (connection->peer_owner() != ::geteuid()) {
    return fail(messages::cannot_verify);
  }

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
