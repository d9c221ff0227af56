#pragma once
// Whole-file reads and the packer's one write, which leaves an unchanged file alone so that the
// build does not recompile what it generated before.
#include <expected>
#include <filesystem>
#include <string>

namespace quarn::packer {

// The file's exact bytes.
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Writes `text` unless the file already holds exactly it. The new content goes to a temporary
// file beside the target first, then replaces it, so a failed run never leaves half a file.
// Returns whether the file was written.
[[nodiscard]] std::expected<bool, std::string> write_if_changed(const std::filesystem::path& path,
                                                                const std::string& text);

}  // namespace quarn::packer
