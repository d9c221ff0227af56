/*
 * Loads the page folder into memory as a list of typed files with their bytes. The walk skips
 * hidden entries and descends into other folders, and page_type judges each remaining file by its
 * extension. A file of an unsupported kind stops the packing instead of being dropped silently.
 */
#include "packer/page_files.hpp"

#include <algorithm>
#include <system_error>

#include "packer/file_io.hpp"
#include "packer/messages.hpp"

namespace quarn::packer {
namespace {

// Every component counts, so "a/.b/c.js" is hidden too. The path must be relative to the page
// folder, or a folder such as ".build/ui" would hide all its files.
bool hidden(const std::filesystem::path& relative) {
  for (const auto& part : relative) {
    if (!part.empty() && part.native().front() == '.') return true;
  }
  return false;
}

}  // namespace

std::optional<PageType> page_type(const std::filesystem::path& path) {
  // The match is exact and uses the last extension: "app.min.js" is a script, while "INDEX.HTML"
  // has no type.
  auto extension = path.extension();
  if (extension == ".html") return PageType{"text/html; charset=utf-8", PageKind::document};
  if (extension == ".css") return PageType{"text/css; charset=utf-8", PageKind::style_sheet};
  if (extension == ".js") return PageType{"text/javascript; charset=utf-8", PageKind::script};
  return std::nullopt;
}

std::expected<std::vector<PageFile>, std::string> read_page_files(
    const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected(messages::cannot_read(folder.string(), "not a folder"));
  }
  std::vector<PageFile> files;
  // With an error_code the walk does not throw; a failure to open or advance ends the loop and is
  // reported after it.
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    auto relative = it->path().lexically_relative(folder);
    if (hidden(relative)) {
      // Keeps the walk out of a hidden folder, so that an unreadable one cannot fail the packing.
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    // Has to precede the regular-file test, which would reject every subfolder.
    if (it->is_directory(error)) continue;
    if (!it->is_regular_file(error)) {
      return std::unexpected(messages::not_a_regular_file(it->path().string()));
    }
    auto type = page_type(it->path());
    if (!type) return std::unexpected(messages::unsupported_page_file(it->path().string()));
    auto bytes = read_file(it->path());
    if (!bytes) return std::unexpected(bytes.error());
    // generic_string separates with "/" on every platform, so css/main.css becomes
    // "/css/main.css".
    files.push_back(PageFile{"/" + relative.generic_string(), std::string(type->mime), type->kind,
                             std::move(*bytes)});
  }
  if (error) return std::unexpected(messages::cannot_read(folder.string(), error.message()));
  if (files.empty()) return std::unexpected(messages::no_page_files(folder.string()));
  // Directory order is unspecified; sorting makes the result independent of it.
  std::sort(files.begin(), files.end(),
            [](const PageFile& a, const PageFile& b) { return a.key < b.key; });
  return files;
}

}  // namespace quarn::packer
