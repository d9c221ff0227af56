// The status query through `request` (checked: descriptor, owner of the agent's end, answer),
// beside a minimal raw-socket client that sends the same bytes and reads to the close, and
// beside the curl program making the same request. All three talk to one fast agent on loopback
// inside this process, in interleaved rounds, so a busy machine slows each of them alike. Prints
// one result line per client and the ratio line.
//
//   exchange_bench [--rounds N] [--curl-every K]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/descriptor.hpp"
#include "agent/exchange.hpp"
#include "agent/peer_owner.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view token =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view node_id = "bench-node";

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "exchange_bench: %s\n", why.c_str());
  std::exit(1);
}

// Answers every connection with one fixed status record and closes it: one thread, no work
// beyond reading the head, so the agent's side costs the same for every client.
class FastAgent {
 public:
  FastAgent() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      die("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    const std::string body = std::string(R"({"nodeId":")") + std::string(node_id) +
                             R"(","phase":"paused","enabled":false,"enrolled":false,)" +
                             R"("activeOperations":0,"fault":null})";
    answer_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    thread_ = std::thread([this] { serve(); });
  }
  ~FastAgent() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  FastAgent(const FastAgent&) = delete;
  FastAgent& operator=(const FastAgent&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  void serve() {
    std::array<char, 4096> buffer{};
    while (!stopping_) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        head.append(buffer.data(), static_cast<std::size_t>(got));
      }
      (void)!::send(connection, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      ::close(connection);
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::string answer_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The exact status query `request` sends for this descriptor.
std::string status_query(std::uint16_t port) {
  return "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAuthorization: Bearer " + std::string(token) +
         "\r\nContent-Type: application/json\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    die("raw client cannot connect");
  }
  return fd;
}

// Connects to the agent and sends the query: the first half of both raw clients.
int connect_and_send(std::uint16_t port, const std::string& query) {
  const int fd = connect_to(port);
  (void)!::send(fd, query.data(), query.size(), MSG_NOSIGNAL);
  return fd;
}

// Who owns the agent's end, timed on a fresh connection (the exchange then goes on as the raw
// client's, so the agent sees the same traffic). False when the owner is not us.
bool timed_peer_owner(std::uint16_t port, const std::string& query, double& micros) {
  const int fd = connect_to(port);
  const auto start = Clock::now();
  const bool ours = quarn::agent::peer_owner(fd, {INADDR_LOOPBACK, port}) == ::geteuid();
  micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  (void)!::send(fd, query.data(), query.size(), MSG_NOSIGNAL);
  std::array<char, 4096> buffer{};
  while (::recv(fd, buffer.data(), buffer.size(), 0) > 0) {
  }
  ::close(fd);
  return ours;
}

// The baseline: connect, send the bytes, read to the close. Nothing checked but the size.
std::size_t raw_exchange(std::uint16_t port, const std::string& query) {
  const int fd = connect_and_send(port, query);
  std::array<char, 65537> buffer{};
  std::size_t total = 0;
  for (;;) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return total;
}

// The same as the raw client, keeping the answer (to time the checks on real bytes).
std::string raw_exchange_bytes(std::uint16_t port, const std::string& query) {
  const int fd = connect_and_send(port, query);
  std::string answer;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) break;
    answer.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return answer;
}

// curl with exactly our headers (its own User-Agent and Accept removed), body to /dev/null.
int curl_exchange(std::uint16_t port) {
  const std::string port_text = std::to_string(port);
  std::vector<std::string> args = {"/usr/bin/curl",
                                   "-s",
                                   "--http1.1",
                                   "-o",
                                   "/dev/null",
                                   "-f",
                                   "-H",
                                   "Host: 127.0.0.1:" + port_text,
                                   "-H",
                                   "Authorization: Bearer " + std::string(token),
                                   "-H",
                                   "Content-Type: application/json",
                                   "-H",
                                   "Content-Length: 0",
                                   "-H",
                                   "Connection: close",
                                   "-H",
                                   "User-Agent:",
                                   "-H",
                                   "Accept:",
                                   "http://127.0.0.1:" + port_text + "/v1/status"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    die("cannot start curl");
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Series {
  std::string name;
  std::vector<double> micros;
  [[nodiscard]] double median() {
    if (micros.empty()) return 0;
    std::sort(micros.begin(), micros.end());
    const std::size_t mid = micros.size() / 2;
    return micros.size() % 2 ? micros[mid] : (micros[mid - 1] + micros[mid]) / 2;
  }
};

double time_micros(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

std::size_t parse_count(const char* text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || value == 0) die(std::string("not a count: ") + text);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rounds = 2000;
  std::size_t curl_every = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = parse_count(argv[++i]);
    } else if (arg == "--curl-every" && i + 1 < argc) {
      curl_every = parse_count(argv[++i]);
    } else {
      die("usage: exchange_bench [--rounds N] [--curl-every K]");
    }
  }

  FastAgent agent;
  const auto home =
      std::filesystem::temp_directory_path() / ("quarn-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  std::filesystem::permissions(home, std::filesystem::perms::owner_all);
  {
    std::ofstream out(home / "local-control.json", std::ios::binary | std::ios::trunc);
    out << R"({"version":1,"port":)" << agent.port() << R"(,"token":")" << token
        << R"(","nodeId":")" << node_id << R"("})";
  }
  ::setenv("QUARN_HOME", home.c_str(), 1);
  const std::string query = status_query(agent.port());

  // Each client must actually succeed, or its timing means nothing.
  auto first = quarn::agent::request(std::nullopt);
  if (!first) die("request failed: " + first.error());
  const std::size_t expected_size = raw_exchange(agent.port(), query);
  if (curl_exchange(agent.port()) != 0) die("curl failed");

  Series ours{"request", {}};
  Series raw{"raw socket", {}};
  Series curl{"curl", {}};
  // Where the difference goes: the three steps `request` does beyond moving bytes.
  Series descriptor{"load_descriptor", {}};
  Series checks{"process_response", {}};
  Series owner{"peer_owner", {}};
  std::string answer_bytes;
  {
    auto received = raw_exchange_bytes(agent.port(), query);
    answer_bytes = std::move(received);
  }
  bool failed = false;
  const std::size_t warm_up = std::max<std::size_t>(rounds / 20, 5);
  for (std::size_t round = 0; round < warm_up + rounds; ++round) {
    const bool keep = round >= warm_up;
    // Alternate who goes first, so neither profits from the other having warmed the path.
    const auto run_ours = [&] {
      const double t = time_micros([&] { failed |= !quarn::agent::request(std::nullopt); });
      if (keep) ours.micros.push_back(t);
    };
    const auto run_raw = [&] {
      const double t =
          time_micros([&] { failed |= raw_exchange(agent.port(), query) != expected_size; });
      if (keep) raw.micros.push_back(t);
    };
    if (round % 2) {
      run_ours();
      run_raw();
    } else {
      run_raw();
      run_ours();
    }
    if (keep) {
      descriptor.micros.push_back(time_micros([&] { failed |= !quarn::agent::load_descriptor(); }));
      checks.micros.push_back(
          time_micros([&] { failed |= !quarn::agent::process_response(answer_bytes, node_id); }));
      double owner_micros = 0;
      failed |= !timed_peer_owner(agent.port(), query, owner_micros);
      owner.micros.push_back(owner_micros);
    }
    if (keep && round % curl_every == 0) {
      curl.micros.push_back(time_micros([&] { failed |= curl_exchange(agent.port()) != 0; }));
    }
  }
  std::filesystem::remove_all(home);
  if (failed) die("an exchange failed during the run");

  const double ours_median = ours.median();
  const double raw_median = raw.median();
  const double curl_median = curl.median();
  std::printf("exchange rounds=%zu curl_runs=%zu\n", rounds, curl.micros.size());
  std::printf("median_us request=%.1f raw=%.1f curl=%.1f\n", ours_median, raw_median, curl_median);
  std::printf(
      "RESULT\texchange (checked status query)\t%.1f us\t%.1f us (raw socket)\t%.2f\t<= 1.50\n",
      ours_median, raw_median, ours_median / raw_median);
  std::printf("INFO\t  of which load_descriptor\t%.1f us\t-\t-\t-\n", descriptor.median());
  std::printf("INFO\t  of which peer_owner\t%.1f us\t-\t-\t-\n", owner.median());
  std::printf("INFO\t  of which process_response\t%.1f us\t-\t-\t-\n", checks.median());
  std::printf("INFO\texchange vs curl\t%.1f us\t%.1f us (curl)\t%.3f\t-\n", ours_median,
              curl_median, ours_median / curl_median);
  return 0;
}
