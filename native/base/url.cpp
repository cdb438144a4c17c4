#include "base/url.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace quendal::base {
namespace {

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return text;
}

std::string or_empty(const char* text) { return text ? text : ""; }

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  const std::string owned(text);
  GError* error = nullptr;
  std::unique_ptr<GUri, UriDeleter> uri(
      g_uri_parse(owned.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), &error));
  if (!uri) {
    g_clear_error(&error);
    return std::nullopt;
  }
  Url url;
  url.scheme = lower(or_empty(g_uri_get_scheme(uri.get())));
  const char* host = g_uri_get_host(uri.get());
  url.has_host = host != nullptr && *host != '\0';
  url.host = lower(or_empty(host));
  const int port = g_uri_get_port(uri.get());
  if (port >= 0 && port != default_port(url.scheme)) url.port = port;
  url.path = or_empty(g_uri_get_path(uri.get()));
  url.query = or_empty(g_uri_get_query(uri.get()));
  url.fragment = or_empty(g_uri_get_fragment(uri.get()));
  char* rendered = g_uri_to_string(uri.get());
  url.text = or_empty(rendered);
  g_free(rendered);
  return url;
}

std::optional<int> Url::effective_port() const { return port ? port : default_port(scheme); }

std::string Url::origin() const {
  std::string origin = scheme + "://" + host;
  if (port) origin += ":" + std::to_string(*port);
  return origin;
}

}  // namespace quendal::base
