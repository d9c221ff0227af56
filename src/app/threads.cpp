#include "app/threads.hpp"

#include <system_error>
#include <thread>

#include "app/fatal.hpp"
#include "app/messages.hpp"

namespace quarn::app {

void start_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    fatal(messages::thread_spawn_failed, error.code().message());
  }
}

}  // namespace quarn::app
