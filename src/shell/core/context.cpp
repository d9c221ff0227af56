#include "shell/context.hpp"

#include <algorithm>

namespace quarn::shell {

std::string add_script_sources(std::string_view policy, const std::vector<std::string>& sources) {
  if (sources.empty()) return std::string(policy);
  std::string extra;
  for (const auto& source : sources) extra += " " + source;
  // Find the script-src directive (directives are separated by "; ").
  std::string text(policy);
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    auto first = text.find_first_not_of(' ', start);
    if (first < end && text.compare(first, 10, "script-src") == 0 &&
        (first + 10 == end || text[first + 10] == ' ')) {
      text.insert(end, extra);
      return text;
    }
    start = end + 1;
  }
  // No script-src: scripts fall back to default-src, so a new directive must keep that source
  // list too; the configured policy always names script-src, so this is only a safe default.
  return text + "; script-src 'self'" + extra;
}

std::string served_policy(const Context& context, std::string_view key) {
  std::vector<std::string> sources = context.script_hashes;
  if (auto it = context.document_hashes.find(std::string(key));
      it != context.document_hashes.end()) {
    sources.insert(sources.end(), it->second.begin(), it->second.end());
  }
  return add_script_sources(context.policy, sources);
}

}  // namespace quarn::shell
