#include "silent_listener.hpp"

#include <unistd.h>

#include "support/loopback_listener.hpp"

namespace quarn::faults {

// Room in the accept queue for every connection a test makes: they all complete.
SilentListener::SilentListener() { listener_ = test::listen_on_loopback(16, port_); }

SilentListener::~SilentListener() { ::close(listener_); }

}  // namespace quarn::faults
