#pragma once
// quarnctl's own texts. Failures of the exchange itself come from agent/messages.hpp.

#include <string_view>

namespace quarn::quarnctl::messages {

inline constexpr std::string_view usage = "usage: quarnctl status|pause|allow";

}  // namespace quarn::quarnctl::messages
