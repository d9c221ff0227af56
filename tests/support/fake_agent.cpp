/*
 * Plays an HTTP agent on a loopback or local socket with answers set by the test, and provides
 * listeners that leave connections waiting. One thread accepts connections and starts a worker for
 * each, which copies the current answer, takes the request as that answer says, waits, sends and
 * closes. The mutex guards the answer, the recorded requests and the connection count. The stop
 * pipe is polled beside the sockets, so the destructor can wake the threads and join them.
 */
#include "support/fake_agent.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "support/loopback_listener.hpp"

namespace quarn::test {

namespace {

// Bounds the announced body length, the point at which reading a request stops, and the buffer
// used for peeking: 1,048,576 bytes.
constexpr std::size_t request_limit = 1 << 20;

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void send_ignoring_errors(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take fewer bytes than offered, so the loop drops what went out and offers the rest.
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test
    // process.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return;  // the client left: nothing more to do
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// The Content-Length of a request head, 0 when absent or unreadable.
std::size_t content_length(std::string_view head) {
  // Header names are case-insensitive, so the search runs on a lower-case copy.
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The line break in front ties the name to the start of a line, so "X-Content-Length:" does not
  // match.
  const std::string name = "\r\ncontent-length:";
  const std::size_t at = lower.find(name);
  if (at == std::string::npos) return 0;
  std::size_t i = at + name.size();
  while (i < lower.size() && lower[i] == ' ') ++i;
  std::size_t value = 0;
  while (i < lower.size() && std::isdigit(static_cast<unsigned char>(lower[i])) != 0) {
    value = value * 10 + static_cast<std::size_t>(lower[i] - '0');
    // Stopping here keeps a very long row of digits from overflowing the value.
    if (value > request_limit) return request_limit;
    ++i;
  }
  return value;
}

// A head and as much body as its Content-Length announces.
bool is_whole_request(std::string_view request) {
  // The 4 is the blank line's own length: with head_end at 40 and an announced body of 10, the
  // request is whole from 54 bytes on.
  const std::size_t head_end = request.find("\r\n\r\n");
  return head_end != std::string_view::npos &&
         request.size() >= head_end + 4 + content_length(request.substr(0, head_end));
}

// A listener on ::ffff:127.0.0.1 through an IPv6 socket that also takes IPv4 connections.
int listen_on_mapped_loopback(int backlog, std::uint16_t& port) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw_errno("socket");
  // IPV6_V6ONLY must be switched off before bind for the socket to take IPv4 connections as well.
  const int off = 0;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  // An IPv4-mapped address has ten zero bytes, two of 0xff, then the four IPv4 bytes in network
  // order.
  address.sin6_addr.s6_addr[10] = 0xff;
  address.sin6_addr.s6_addr[11] = 0xff;
  const std::uint32_t ipv4 = htonl(INADDR_LOOPBACK);
  std::memcpy(&address.sin6_addr.s6_addr[12], &ipv4, sizeof ipv4);
  socklen_t length = sizeof address;
  if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // close may overwrite errno, so the cause is saved first and put back for throw_errno.
    const int error = errno;
    ::close(fd);
    errno = error;
    throw_errno("listen");
  }
  // The address was bound with port 0, which lets the kernel choose; getsockname has written the
  // chosen port back.
  port = ntohs(address.sin6_port);
  return fd;
}

}  // namespace

std::string ok_head(std::size_t body_size) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body_size) + "\r\nConnection: close\r\n\r\n";
}

FakeAnswer FakeAnswer::ok(const nlohmann::json& record) {
  const std::string body = record.dump();
  return raw(ok_head(body.size()) + body);
}

FakeAnswer FakeAnswer::ok_record(std::string_view node_id, std::string_view phase) {
  return ok(nlohmann::json{{"nodeId", std::string(node_id)},
                           {"phase", std::string(phase)},
                           {"enabled", phase != "paused"},
                           {"enrolled", false},
                           {"activeOperations", 0}});
}

FakeAnswer FakeAnswer::raw(std::string bytes) {
  FakeAnswer answer;
  answer.bytes = std::move(bytes);
  return answer;
}

// Sends nothing and leaves the connection open, so the client waits until it gives up or the agent
// is destroyed.
FakeAnswer FakeAnswer::stall() {
  FakeAnswer answer;
  answer.silent = true;
  answer.then = Then::keep_open;
  return answer;
}

FakeAgent::FakeAgent(FakeAnswer answer, Socket socket) : answer_(std::move(answer)) {
  listener_ =
      socket == Socket::ipv4 ? listen_on_loopback(64, port_) : listen_on_mapped_loopback(64, port_);
  start();
}

FakeAgent::FakeAgent(FakeAnswer answer, const std::filesystem::path& local_socket)
    : answer_(std::move(answer)) {
  listener_ = listen_on_local_socket(local_socket, 64);
  start();
}

// Called last in both constructors, because the new thread uses listener_ and the stop pipe at
// once.
void FakeAgent::start() {
  const StopPipe stop = make_stop_pipe(listener_);
  stop_read_ = stop.read_end;
  stop_write_ = stop.write_end;
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeAgent::~FakeAgent() {
  ::close(stop_write_);  // every poll on stop_read_ now wakes up
  // The acceptor goes first: it alone adds workers, so once it has ended the vector can be walked
  // without the lock. The descriptors are closed only after the joins, as the threads poll them
  // until then.
  acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  ::close(stop_read_);
  ::close(listener_);
}

// Reaches connections whose worker has not yet copied the answer; one already being served keeps
// its old one.
void FakeAgent::set_answer(FakeAnswer answer) {
  const std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<std::string> FakeAgent::received() const {
  const std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::chrono::steady_clock::time_point> FakeAgent::request_times() const {
  const std::lock_guard lock(mutex_);
  return request_times_;
}

bool FakeAgent::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is checked before waiting, so requests that came earlier count too. The result
  // is false if the time runs out first.
  return received_changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

std::size_t FakeAgent::connections() const {
  const std::lock_guard lock(mutex_);
  return connections_;
}

// A sleep that a stop can cut short: false after the full time, true once the pipe wakes it or
// poll fails. A negative duration waits without limit.
bool FakeAgent::stop_requested_within(std::chrono::milliseconds duration) const {
  pollfd entry{stop_read_, POLLIN, 0};
  const int timeout = duration.count() < 0 ? -1 : static_cast<int>(duration.count());
  for (;;) {
    const int ready = ::poll(&entry, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    return ready != 0;
  }
}

void FakeAgent::accept_loop() {
  for (;;) {
    pollfd entries[2] = {{listener_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listener, so no new worker starts once a stop has been seen.
    if (entries[1].revents != 0) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Covers the vector as well as the count; the new worker takes the same mutex first and so
    // waits until it has been stored.
    const std::lock_guard lock(mutex_);
    ++connections_;
    workers_.emplace_back([this, connection] { serve(connection); });
  }
}

bool FakeAgent::await_unread_request(int connection) const {
  std::string queued(request_limit, '\0');
  for (;;) {
    pollfd entries[2] = {{connection, POLLIN, 0}, {stop_read_, POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (entries[1].revents != 0) return false;
    // MSG_PEEK leaves the bytes in the receive queue. On Linux, closing a TCP socket that still
    // has unread data resets the connection.
    const ssize_t got = ::recv(connection, queued.data(), queued.size(), MSG_PEEK);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (is_whole_request(std::string_view(queued.data(), static_cast<std::size_t>(got)))) {
      return true;
    }
    // Part of it is queued: look again once more has come.
    pollfd more{connection, POLLIN, 0};
    (void)::poll(&more, 1, 5);
  }
}

// Collects pieces until the request is whole or the limit is reached. A request cut short by the
// client also counts if at least one byte came; false means a stop, a failed poll or a connection
// that brought nothing.
bool FakeAgent::read_one_request(int connection, std::string& request) const {
  char buffer[4096];
  for (;;) {
    if (is_whole_request(request)) return true;
    if (request.size() >= request_limit) return true;
    pollfd entries[2] = {{connection, POLLIN, 0}, {stop_read_, POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (entries[1].revents != 0) return false;
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return !request.empty();  // the client stopped sending: take what came
    request.append(buffer, static_cast<std::size_t>(got));
  }
}

// Reads and discards what still arrives, since unread bytes would make every poll return at once
// and hide the moment the client leaves.
void FakeAgent::hold_until_client_leaves(int connection) const {
  char buffer[4096];
  for (;;) {
    pollfd entries[2] = {{connection, POLLIN, 0}, {stop_read_, POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (entries[1].revents != 0) return;
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
  }
}

void FakeAgent::serve(int connection) {
  FakeAnswer answer;
  {
    const std::lock_guard lock(mutex_);
    // Working on a copy keeps set_answer from changing an answer halfway, and the lock is not held
    // during slow socket work.
    answer = answer_;
  }
  std::string request;
  bool complete = true;
  // Applies only when the request is not to be read; request then stays empty, and respond would
  // be given an empty string.
  if (!answer.read_request && answer.await_unread_request) {
    complete = await_unread_request(connection);
  }
  if (answer.read_request) {
    complete = read_one_request(connection, request);
    {
      const std::lock_guard lock(mutex_);
      if (complete) {
        received_.push_back(request);
        request_times_.push_back(std::chrono::steady_clock::now());
      }
    }
    received_changed_.notify_all();
  }
  // A computed answer replaces the fixed bytes.
  if (answer.respond) answer.bytes = answer.respond(request);

  // An incomplete request skips the delay, the answer and the chosen ending, and goes straight to
  // close.
  bool stopping = !complete || stop_requested_within(answer.delay);
  if (!stopping && !answer.silent) {
    if (answer.drip_chunk == 0) {
      send_ignoring_errors(connection, answer.bytes);
    } else {
      std::string_view rest = answer.bytes;
      while (!rest.empty() && !stopping) {
        // Ten bytes with a chunk of 4 go out as 4, 4 and 2, with a pause after the first two
        // pieces but none after the last.
        const std::size_t take = std::min(answer.drip_chunk, rest.size());
        send_ignoring_errors(connection, rest.substr(0, take));
        rest.remove_prefix(take);
        if (!rest.empty()) stopping = stop_requested_within(answer.drip_interval);
      }
    }
  }
  if (!stopping) {
    if (answer.then == FakeAnswer::Then::keep_open) hold_until_client_leaves(connection);
    if (answer.then == FakeAnswer::Then::reset) {
      // Lingering switched on with a time of zero makes close send a reset instead of an orderly
      // end.
      const linger abort_on_close{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    }
  }
  ::close(connection);
}

std::uint16_t unused_loopback_port() {
  // Bound but never listening: a connection is refused, and as long as the socket stays open no
  // other listener (of this test or of one running beside it) can take the port. It stays open
  // until the process ends.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw_errno("socket");
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    throw_errno("bind");
  }
  static std::mutex mutex;
  static std::vector<int> reserved;
  // Tests may ask from several threads. Since the earlier sockets stay bound, each call yields a
  // different port.
  const std::lock_guard lock(mutex);
  reserved.push_back(fd);
  return ntohs(address.sin_port);
}

UnansweredListener::UnansweredListener() {
  listener_ = listen_on_loopback(0, port_);
  // Connect non-blocking fillers until one stays pending: from then on the queue is full.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw_errno("socket");
    fillers_.push_back(fd);
    const sockaddr_in address = loopback(port_);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) continue;
    // A non-blocking TCP connect normally reports EINPROGRESS even when it is about to succeed, so
    // only the poll below tells a finished connection, which becomes writable, from a pending one.
    if (errno != EINPROGRESS) throw_errno("connect");
    pollfd entry{fd, POLLOUT, 0};
    if (::poll(&entry, 1, 200) == 0) return;  // this one got no answer: the queue is full
  }
  throw std::runtime_error("the accept queue never filled");
}

UnansweredListener::UnansweredListener(const std::filesystem::path& local_socket) {
  listener_ = listen_on_local_socket(local_socket, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = local_socket.string();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // With a backlog of 0 one connection fills the queue; the next non-blocking one is turned
  // away with EAGAIN, where a blocking one would wait.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw_errno("socket");
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // Only connected sockets are kept: they hold the places in the queue and must stay open as
      // long as it should remain full.
      fillers_.push_back(fd);
      continue;
    }
    const int error = errno;
    ::close(fd);
    if (error == EAGAIN) return;  // the queue is full
    errno = error;
    throw_errno("connect");
  }
  // Reached when all four attempts connected, so a test does not go on with a listener that still
  // takes clients.
  throw std::runtime_error("the accept queue never filled");
}

UnansweredListener::~UnansweredListener() {
  for (const int fd : fillers_) ::close(fd);
  ::close(listener_);
}

}  // namespace quarn::test
