#include "app/threads.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "app/fatal.hpp"
#include "app/messages.hpp"

namespace quarn::app {

void start_detached(std::string name, std::function<void()> body) {
  try {
    std::thread([name = std::move(name), body = std::move(body)] {
      (void)::pthread_setname_np(::pthread_self(), name.c_str());  // a longer name is refused
      body();
    }).detach();
  } catch (const std::system_error& error) {
    fatal(messages::thread_spawn_failed, error.code().message());
  }
}

}  // namespace quarn::app
