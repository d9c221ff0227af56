#pragma once
// The page folder: every file in it (names starting with '.' are left out) becomes a packaged
// asset under its path inside the folder with a leading "/", e.g. "/index.html".
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::packer {

enum class PageKind { document, style_sheet, script };

struct PageFile {
  std::string key;   // "/index.html"
  std::string mime;  // "text/html; charset=utf-8"
  PageKind kind = PageKind::document;
  std::string bytes;  // exactly as on disk
};

// The MIME type and kind of a file, by its extension; none for a kind the shell does not serve.
struct PageType {
  std::string_view mime;
  PageKind kind;
};
[[nodiscard]] std::optional<PageType> page_type(const std::filesystem::path& path);

// Every page file, sorted by key.
[[nodiscard]] std::expected<std::vector<PageFile>, std::string> read_page_files(
    const std::filesystem::path& folder);

}  // namespace quarn::packer
