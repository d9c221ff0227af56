#pragma once
// The JSON value type that crosses the page bridge and the shell's event channel.
#include <nlohmann/json.hpp>

namespace quarn::shell {
using Json = nlohmann::json;
}  // namespace quarn::shell
