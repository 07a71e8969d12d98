// The app:// scheme: every request of the web view for the program's own
// pages is answered from the embedded table. Main thread.
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "shell/internal.h"
#include "shell/web_files.h"

namespace quillory::shell {

namespace {

// No slash at the end, so that cutting it off leaves a path that keeps its leading "/".
constexpr const char* kPrefix = "app://localhost";

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string path;
  if (g_str_has_prefix(uri, kPrefix)) path = uri + std::strlen(kPrefix);
  std::string key = resolve_app_path(path);
  auto body = web_file(key);
  if (!body) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  bool head = method && std::strcmp(method, "HEAD") == 0;
  // A HEAD request gets an empty stream of length 0, while the Content-Length header below still
  // tells the real size of the body.
  gsize length = head ? 0 : body->size();
  // g_bytes_new copies the data, so the stream does not depend on the body once this function has
  // returned.
  GBytes* bytes = head ? g_bytes_new(nullptr, 0) : g_bytes_new(body->data(), body->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, as the response later does to the stream, so
  // ours is dropped at once.
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string type = content_type_for(key);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Without the header inside the header map, fetch() sees no type and the client router reloads documents.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  soup_message_headers_replace(headers, "Content-Length", std::to_string(body->size()).c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-cache");
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

bool is_app_uri(const char* uri) {
  return uri && (std::strcmp(uri, kPrefix) == 0 || g_str_has_prefix(uri, "app://localhost/"));
}

void register_app_scheme(WebKitWebContext* ctx) {
  webkit_web_context_register_uri_scheme(ctx, "app", serve, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  // Secure makes WebKit treat the pages as a secure context, as with https; the CORS mark lets
  // requests to the scheme take part in cross-origin checks.
  webkit_security_manager_register_uri_scheme_as_secure(sm, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "app");
}

}  // namespace quillory::shell
