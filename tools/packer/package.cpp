/*
 * Combines the configuration, the pages and the permission sets into one Package, and computes the
 * policy text that the csp command prints. Both entry points start with read_config_and_pages, so
 * they reject the same faulty folders and work from the same hashes. pack goes on to compress the
 * files and resolve the capabilities, while served_index_policy hands the policy and hashes to the
 * shell. The first error ends the work and is returned as text.
 */
#include "packer/package.hpp"

#include <set>

#include "packer/brotli_encode.hpp"
#include "packer/messages.hpp"
#include "packer/script_hash.hpp"
#include "shell/context.hpp"

namespace quarn::packer {
namespace {

// Every window must show one of the page files.
std::expected<void, std::string> check_window_content(const AppConfig& app,
                                                      const std::vector<PageFile>& files) {
  // Keys start with "/" and urls are expected without it: "index.html" matches the key
  // "/index.html", but "/index.html" would be compared as "//index.html" and fail. A configuration
  // without windows passes.
  for (const auto& window : app.windows) {
    bool found = false;
    for (const auto& file : files) found = found || file.key == "/" + window.url;
    if (!found) return std::unexpected(messages::window_content_missing(window.label, window.url));
  }
  return {};
}

// The hashes are computed from the same in-memory bytes that pack later compresses, so a file
// changing on disk in between cannot make the two disagree.
struct ConfigAndPages {
  AppConfig app;
  std::vector<PageFile> files;
  PageHashes hashes;
};

std::expected<ConfigAndPages, std::string> read_config_and_pages(
    const std::filesystem::path& config_dir, const std::filesystem::path& ui_dir) {
  auto app = read_app_config(config_dir);
  if (!app) return std::unexpected(app.error());
  auto files = read_page_files(ui_dir);
  if (!files) return std::unexpected(files.error());
  if (auto content = check_window_content(*app, *files); !content) {
    return std::unexpected(content.error());
  }
  auto hashes = page_hashes(*files);
  if (!hashes) return std::unexpected(hashes.error());
  return ConfigAndPages{std::move(*app), std::move(*files), std::move(*hashes)};
}

}  // namespace

// Scripts and documents leave an entry and style sheets none: "/app.js", "/index.html" and
// "/main.css" give one hash in all_pages and one empty list under "/index.html". The hashes follow
// the order of `files`.
std::expected<PageHashes, std::string> page_hashes(const std::vector<PageFile>& files) {
  PageHashes hashes;
  for (const auto& file : files) {
    if (file.kind == PageKind::script) {
      auto source = script_hash_source(file.bytes);
      if (!source) return std::unexpected(messages::hash_failed(file.key) + ": " + source.error());
      hashes.all_pages.push_back(std::move(*source));
    } else if (file.kind == PageKind::document) {
      // The assignment creates the map entry; without it the document would be absent instead of
      // having an empty list.
      hashes.per_document[file.key] = {};
    }
  }
  return hashes;
}

std::expected<Package, std::string> pack(const PackInputs& inputs) {
  auto read = read_config_and_pages(inputs.config_dir, inputs.ui_dir);
  if (!read) return std::unexpected(read.error());

  Package package;
  // Walking the files in their sorted order is what keeps package.assets sorted by key. The
  // original size is stored beside the compressed bytes.
  for (const auto& file : read->files) {
    // Every kind of page file is text.
    auto compressed = brotli_compress(file.bytes, /*text=*/true);
    if (!compressed) {
      return std::unexpected(messages::compression_failed(file.key) + ": " + compressed.error());
    }
    package.assets.push_back(
        PackedAsset{file.key, file.mime, std::move(*compressed), file.bytes.size()});
  }

  auto sets = read_permission_sets(inputs.permissions_file);
  if (!sets) return std::unexpected(sets.error());
  auto capabilities_dir = inputs.config_dir / "capabilities";
  auto capabilities = read_capabilities(capabilities_dir);
  if (!capabilities) return std::unexpected(capabilities.error());
  std::set<std::string> labels;
  // The labels, and the resolving below, need read->app intact, so both come before it is moved
  // into the package.
  for (const auto& window : read->app.windows) labels.insert(window.label);
  auto permitted =
      resolve_capabilities(read->app.capabilities, *capabilities, *sets, labels, capabilities_dir);
  if (!permitted) return std::unexpected(permitted.error());

  package.app = std::move(read->app);
  package.hashes = std::move(read->hashes);
  package.permitted_calls = std::move(*permitted);
  return package;
}

std::expected<std::string, std::string> served_index_policy(const std::filesystem::path& config_dir,
                                                            const std::filesystem::path& ui_dir) {
  auto read = read_config_and_pages(config_dir, ui_dir);
  if (!read) return std::unexpected(read.error());
  // The shell's own function, so the text printed here is the text it serves.
  shell::Context context;
  // The permission sets and capabilities play no part here, which is why the csp command takes no
  // --permissions option.
  context.policy = read->app.policy;
  context.script_hashes = read->hashes.all_pages;
  context.document_hashes = read->hashes.per_document;
  return shell::served_policy(context, "/index.html");
}

}  // namespace quarn::packer
