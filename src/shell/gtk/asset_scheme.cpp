/*
 * Answers page requests for the packaged assets and decides which addresses count as the
 * application's own. WebKit calls on_request, which hands over to answer: that checks the asking
 * view, finds the asset by path, decompresses it and sends it with its headers. An unknown path
 * gets a 404 response, while a foreign view or an asset that does not decompress ends the request
 * with an error. register_on has to run before a page at an asset address can load.
 */
#include "shell/gtk/asset_scheme.hpp"

#include <brotli/decode.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <string>

#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/messages.hpp"

namespace quarn::shell::gtk {
namespace {

const Asset* find_asset(const Context& context, std::string_view key) {
  // The pointer returned points into context.assets, so it holds only while that list is left
  // unchanged.
  auto it = std::find_if(context.assets.begin(), context.assets.end(),
                         [key](const Asset& asset) { return asset.key == key; });
  return it == context.assets.end() ? nullptr : &*it;
}

// The one-shot decoder needs the original size; anything else than exactly that is a failure.
BytesPtr decompress(const Asset& asset) {
  // Goes in as the room in the buffer and comes back as the bytes written. With a size of 1000, a
  // stream that yields 990 still decodes successfully, and only the comparison below rejects it;
  // one that yields more does not fit and fails.
  std::size_t decoded = asset.size;
  // g_malloc returns null for zero bytes, so an empty asset still asks for one.
  MallocPtr<std::uint8_t> buffer(
      static_cast<std::uint8_t*>(g_malloc(std::max<std::size_t>(asset.size, 1))));
  auto result =
      BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded, buffer.get());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return nullptr;
  // The bytes object takes the buffer over and frees it with g_free, hence the release.
  return BytesPtr(g_bytes_new_take(buffer.release(), asset.size));
}

void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, std::string_view text) {
  ErrorPtr error(g_error_new_literal(G_IO_ERROR, code, std::string(text).c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Once any header is set, Content-Type has to be among them too, or nosniff refuses scripts.
void respond(WebKitURISchemeRequest* request, guint status, const char* reason,
             std::string_view mime, GBytes* body, const std::string* policy) {
  // The stream holds its own reference to the body, so the caller may drop its own once this
  // returns.
  auto stream = adopt(g_memory_input_stream_new_from_bytes(body));
  auto length = static_cast<gint64>(g_bytes_get_size(body));
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

std::string asset_url(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(asset_origin) + "/" + std::string(path);
}

// Compares parsed parts, since a prefix test would also accept a host such as "localhost2". The
// scheme may be in either case, the host must match exactly, and a port of -1 means that none was
// given.
bool is_asset_uri(std::string_view uri) {
  std::string text(uri);
  UriPtr parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed.get());
  const char* host = g_uri_get_host(parsed.get());
  return scheme && g_ascii_strcasecmp(scheme, asset_scheme_name) == 0 && host &&
         asset_origin == std::string(asset_scheme_name) + "://" + host &&
         !g_uri_get_userinfo(parsed.get()) && g_uri_get_port(parsed.get()) == -1;
}

AssetScheme::AssetScheme(const Context& context, ViewCheck is_own_view)
    : context_(context), is_own_view_(std::move(is_own_view)) {}

void AssetScheme::register_on(WebKitWebContext* web_context) {
  webkit_web_context_register_uri_scheme(web_context, asset_scheme_name, &AssetScheme::on_request,
                                         this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(web_context), asset_scheme_name);
}

// C code calls this, and an exception must not unwind through it, so whatever answer throws
// becomes a failed request.
void AssetScheme::on_request(WebKitURISchemeRequest* request, gpointer self) {
  try {
    static_cast<const AssetScheme*>(self)->answer(request);
  } catch (...) {
    fail(request, G_IO_ERROR_FAILED, messages::asset_unreadable);
  }
}

void AssetScheme::answer(WebKitURISchemeRequest* request) const {
  // Only the application's own web views get the assets (and with them the bridge's page).
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!view || !is_own_view_(view)) {
    fail(request, G_IO_ERROR_PERMISSION_DENIED, messages::foreign_view);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Compared as it comes, with no slash stripped and no case folded; a null path looks up the
  // empty key.
  std::string_view key = path ? path : "";
  const Asset* asset = find_asset(context_, key);
  if (!asset) {
    BytesPtr empty(g_bytes_new(nullptr, 0));
    respond(request, SOUP_STATUS_NOT_FOUND, "Not Found", "text/plain; charset=utf-8", empty.get(),
            nullptr);
    return;
  }
  BytesPtr body = decompress(*asset);
  if (!body) {
    fail(request, G_IO_ERROR_FAILED, messages::asset_unreadable);
    return;
  }
  std::string policy = served_policy(context_, key);
  respond(request, SOUP_STATUS_OK, "OK", asset->mime, body.get(), &policy);
}

}  // namespace quarn::shell::gtk
