#pragma once
// Packaging: the configuration folder, the page folder and the shell's permission sets turned
// into everything the application context carries.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "packer/app_config.hpp"
#include "packer/capabilities.hpp"
#include "packer/page_files.hpp"

namespace quarn::packer {

struct PackedAsset {
  std::string key;
  std::string mime;
  std::vector<std::uint8_t> brotli;
  std::size_t size = 0;  // before compression
};

// The hash lists of the asset table: the hash source of every packaged script, for all pages,
// and one (empty: no inline scripts) list per page document.
struct PageHashes {
  std::vector<std::string> all_pages;
  std::map<std::string, std::vector<std::string>> per_document;
};

struct Package {
  AppConfig app;
  std::vector<PackedAsset> assets;  // sorted by key
  PageHashes hashes;
  PermittedCalls permitted_calls;
};

struct PackInputs {
  std::filesystem::path config_dir;        // app.json and capabilities/
  std::filesystem::path ui_dir;            // the page files
  std::filesystem::path permissions_file;  // the shell's permission sets
};

[[nodiscard]] std::expected<PageHashes, std::string> page_hashes(
    const std::vector<PageFile>& files);

// Reads, hashes, compresses and resolves, in that order; fails on the first fault.
[[nodiscard]] std::expected<Package, std::string> pack(const PackInputs& inputs);

// The policy exactly as the shell serves it with the document "/index.html": the configured
// policy with the packaged scripts' hash sources added to script-src.
[[nodiscard]] std::expected<std::string, std::string> served_index_policy(
    const std::filesystem::path& config_dir, const std::filesystem::path& ui_dir);

}  // namespace quarn::packer
