#pragma once
// quarnctl's own texts. Failures of the exchange itself come from agent/messages.hpp.

#include <string_view>

namespace quarn::quarnctl::messages {

inline constexpr std::string_view usage = "usage: quarnctl status|pause|allow";

// For --help: the usage line first, as a wrong argument shows it.
inline constexpr std::string_view help =
    "usage: quarnctl status|pause|allow\n"
    "Makes one local control exchange with the running Quarn agent:\n"
    "  status     asks for the agent's status record\n"
    "  pause      pauses remote support access\n"
    "  allow      allows remote support access\n"
    "The status record is printed as JSON on standard output; a failure is printed on\n"
    "standard error. Exit status: 0 answered, 1 failed, 2 arguments not understood.\n"
    "The agent's descriptor is found in QUARN_HOME, else in HOME/.quarn.\n"
    "  --help     prints this text\n"
    "  --version  prints the version";

// QUARNCTL_VERSION comes from the build: the project's version.
inline constexpr std::string_view version = "quarnctl " QUARNCTL_VERSION;

}  // namespace quarn::quarnctl::messages
