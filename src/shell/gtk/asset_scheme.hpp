#pragma once
// The custom URI scheme that serves the packaged page assets to the application's own web views:
// quarn://localhost/<key>. Each answer is decompressed, typed, marked nosniff and carries the
// page's security policy; any other path is not found. Main thread.
#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "shell/context.hpp"

namespace quarn::shell::gtk {

inline constexpr const char* asset_scheme_name = "quarn";
inline constexpr std::string_view asset_origin = "quarn://localhost";

// The address of a window's page, from its configured asset path ("index.html").
[[nodiscard]] std::string asset_url(std::string_view path);
// Whether `uri` is one of the application's own pages: the asset scheme at its one host, with no
// user or port. Only such pages are shown in its web views and may call the bridge.
[[nodiscard]] bool is_asset_uri(std::string_view uri);
// The same, as a user content URL pattern (which pages the bridge script goes into).
inline constexpr const char* asset_uri_pattern = "quarn://localhost/*";

class AssetScheme {
 public:
  using ViewCheck = std::function<bool(WebKitWebView*)>;
  // `context` and the scheme object must outlive `web_context`'s use of the scheme.
  AssetScheme(const Context& context, ViewCheck is_own_view);
  void register_on(WebKitWebContext* web_context);

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void answer(WebKitURISchemeRequest* request) const;

  const Context& context_;
  ViewCheck is_own_view_;
};

}  // namespace quarn::shell::gtk
