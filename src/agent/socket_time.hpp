#pragma once
// Socket time limits as the system takes them.

#include <sys/time.h>

#include <chrono>

namespace quarn::agent {

[[nodiscard]] inline timeval to_timeval(std::chrono::milliseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration - seconds);
  return timeval{static_cast<time_t>(seconds.count()), static_cast<suseconds_t>(micros.count())};
}

}  // namespace quarn::agent
