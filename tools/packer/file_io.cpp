/*
 * Reads whole files in binary and replaces a file only when its content differs. write_if_changed
 * compares through read_file, writes a temporary file, and renames it over the target as the last
 * step.
 */
#include "packer/file_io.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "packer/messages.hpp"

namespace quarn::packer {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    return std::unexpected(messages::cannot_read(path.string(), "it is a folder"));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(messages::cannot_read(path.string(), std::strerror(errno)));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::unexpected(messages::cannot_read(path.string(), "read error"));
  return bytes;
}

std::expected<bool, std::string> write_if_changed(const std::filesystem::path& path,
                                                  const std::string& text) {
  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    auto current = read_file(path);
    // A target that cannot be read counts as changed, so the write is still tried.
    if (current && *current == text) return false;
  }
  auto temporary = path;
  // Appended to the full name, as in "context.cpp.tmp", which keeps it in the target's folder; a
  // rename cannot cross file systems.
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      return std::unexpected(messages::cannot_write(temporary.string(), std::strerror(errno)));
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a full disk may only show here; the stream must be tested
    // after it and before the rename.
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return std::unexpected(messages::cannot_write(temporary.string(), "write error"));
    }
  }
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return std::unexpected(messages::cannot_write(path.string(), error.message()));
  }
  return true;
}

}  // namespace quarn::packer
