#pragma once
// The generated C++ source of a context library: the packaged assets as constant byte arrays and
// `quarn::config::application_context()`, which builds the shell's Context from them. The text
// depends on the package alone (no time, no absolute path), so packing the same inputs twice
// gives the same bytes.
#include <string>

#include "packer/package.hpp"

namespace quarn::packer {

[[nodiscard]] std::string context_source(const Package& package);

}  // namespace quarn::packer
