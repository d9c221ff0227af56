#pragma once
// A real agent stand-in on a loopback TCP port, for tests of everything that talks to the agent.
//
// Each connection gets its own thread: the request (head and Content-Length body) is read and
// captured, then the current FakeAnswer is played. The answer can be changed while the agent
// runs. Destruction wakes every waiting connection, closes them and joins all threads.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/descriptor_files.hpp"

namespace quarn::test {

struct FakeAnswer {
  enum class Then {
    close,      // close the connection normally
    keep_open,  // hold the connection until the client leaves or the agent stops
    reset,      // abort the connection (the client sees a reset)
  };

  std::string bytes;  // sent once the request has been read
  // When set, computes the bytes to send from the request read (instead of `bytes`).
  std::function<std::string(std::string_view request)> respond;
  bool read_request = true;  // false: act at once after accepting
  // With read_request false: first wait until the whole request has arrived, leaving it unread.
  bool await_unread_request = false;
  bool silent = false;                         // send nothing at all (a stall)
  std::chrono::milliseconds delay{0};          // before the first byte
  std::size_t drip_chunk = 0;                  // 0: all at once; else bytes per chunk
  std::chrono::milliseconds drip_interval{0};  // pause between chunks
  Then then = Then::close;

  // "HTTP/1.1 200 OK" with JSON headers and the record as body.
  [[nodiscard]] static FakeAnswer ok(const nlohmann::json& record);
  // A record naming `node_id`, phase `phase`, with the usual members.
  [[nodiscard]] static FakeAnswer ok_record(std::string_view node_id = test_node_id,
                                            std::string_view phase = "paused");
  [[nodiscard]] static FakeAnswer raw(std::string bytes);
  // Reads the request, then never answers and holds the connection open.
  [[nodiscard]] static FakeAnswer stall();
};

// The head of a 200 answer with a Content-Length for a body of `body_size` bytes.
[[nodiscard]] std::string ok_head(std::size_t body_size);

class FakeAgent {
 public:
  // The socket the agent listens with; it takes connections to 127.0.0.1 either way.
  enum class Socket {
    ipv4,
    // An IPv6 socket open to IPv4, bound to ::ffff:127.0.0.1: the kernel lists it in
    // /proc/net/tcp6, never in /proc/net/tcp.
    ipv6_open_to_ipv4,
  };

  explicit FakeAgent(FakeAnswer answer, Socket socket = Socket::ipv4);
  // Listens on a Unix stream socket made at `local_socket` instead; port() is then 0.
  FakeAgent(FakeAnswer answer, const std::filesystem::path& local_socket);
  ~FakeAgent();
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  void set_answer(FakeAnswer answer);

  // Every request read so far, one per connection, in the order they were completed.
  [[nodiscard]] std::vector<std::string> received() const;
  // When each of those requests had been read: always before any byte of its answer went out.
  [[nodiscard]] std::vector<std::chrono::steady_clock::time_point> request_times() const;
  // Waits until `count` requests have been read; false on timeout.
  [[nodiscard]] bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  [[nodiscard]] std::size_t connections() const;

 private:
  void start();
  void accept_loop();
  void serve(int connection);
  // Waits up to `duration` (forever if negative) for the stop signal; true when stopping.
  [[nodiscard]] bool stop_requested_within(std::chrono::milliseconds duration) const;
  // Waits until the client closes its side or the agent stops.
  void hold_until_client_leaves(int connection) const;
  [[nodiscard]] bool read_one_request(int connection, std::string& request) const;
  // Waits until a whole request is queued on `connection`, without taking it; false when the
  // client left first or the agent stops.
  [[nodiscard]] bool await_unread_request(int connection) const;

  int listener_ = -1;
  int stop_read_ = -1;
  int stop_write_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable received_changed_;
  FakeAnswer answer_;
  std::vector<std::string> received_;
  std::vector<std::chrono::steady_clock::time_point> request_times_;
  std::size_t connections_ = 0;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A loopback port with no listener (a stale descriptor's port), reserved for the rest of the
// process's life so that no listener can appear on it.
[[nodiscard]] std::uint16_t unused_loopback_port();

// A listener that never accepts, with its accept queue filled, so a further connect to it gets
// no answer at all (the kernel drops the SYN) and can only time out.
class UnansweredListener {
 public:
  UnansweredListener();
  // The same on a Unix stream socket made at `local_socket`: a connect to it waits in vain.
  explicit UnansweredListener(const std::filesystem::path& local_socket);
  ~UnansweredListener();
  UnansweredListener(const UnansweredListener&) = delete;
  UnansweredListener& operator=(const UnansweredListener&) = delete;
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace quarn::test
