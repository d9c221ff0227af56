/*
 * Supplies window configurations, a set of granted calls and a site of compressed pages for
 * building test applications. `file` compresses a body, stores it in `files_` and adds an asset
 * made from the stored entry; `context` then combines the assets gathered so far with the windows,
 * permissions and policy. Files must therefore be added before the context is made.
 */
#include "support/test_site.hpp"

#include <brotli/encode.h>

#include <stdexcept>

namespace quarn::gui_test {

shell::WindowConfig main_window(std::string url) {
  shell::WindowConfig config;
  config.label = "main";
  config.url = std::move(url);
  config.title = main_title;
  config.width = 440;
  config.height = 450;
  config.resizable = false;
  return config;
}

shell::WindowConfig other_window(std::string label, std::string url) {
  shell::WindowConfig config;
  config.label = std::move(label);
  config.url = std::move(url);
  // Reads `config.label` because `label` has been moved from; a label "second" gives the title
  // "Other second".
  config.title = "Other " + config.label;
  config.width = 300;
  config.height = 200;
  return config;
}

std::set<std::string> granted_calls() {
  return {"event:listen", "event:unlisten",    "event:emit",        "event:emit_to",
          "app:name",     "app:version",       "app:identifier",    "app:bundle_type",
          "window:title", "window:inner_size", "window:is_visible", "window:is_focused",
          "window:theme"};
}

TestSite& TestSite::file(std::string key, std::string mime, const std::string& body) {
  Stored stored{std::move(key), std::move(mime), {}, body.size()};
  std::size_t bound = BrotliEncoderMaxCompressedSize(body.size());
  stored.compressed.resize(bound ? bound : 64);
  // In and out: the buffer's capacity going in, the number of bytes produced coming out.
  std::size_t written = stored.compressed.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             body.size(), reinterpret_cast<const std::uint8_t*>(body.data()),
                             &written, stored.compressed.data())) {
    throw std::runtime_error("cannot compress " + stored.key);
  }
  // Trimmed before the asset is made, so that the asset covers only the bytes produced.
  stored.compressed.resize(written);
  files_.push_back(std::move(stored));
  // Taken from the deque, since `stored` has been moved from; adding at a deque's end leaves
  // references to earlier entries valid.
  const Stored& kept = files_.back();
  assets_.push_back(shell::Asset{kept.key, kept.mime, kept.compressed, kept.size});
  return *this;
}

shell::Context TestSite::context(std::vector<shell::WindowConfig> windows,
                                 std::map<std::string, std::set<std::string>> permitted,
                                 std::string policy) const {
  shell::Context context;
  context.product_name = "Quarn Control";
  context.version = shell::parse_semver("0.1.0").value();
  context.identifier = "com.fernsilo.quarn.control.test";
  context.windows = std::move(windows);
  context.policy = std::move(policy);
  context.assets = assets_;
  context.permitted_calls = std::move(permitted);
  return context;
}

}  // namespace quarn::gui_test
