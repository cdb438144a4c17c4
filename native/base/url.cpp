#include "base/url.hpp"

#include <glib.h>

#include "base/gobject.hpp"
#include "base/text.hpp"

namespace quendal::base {
namespace {

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// GLib gives null for an absent part, from which a std::string must not be built. An absent query
// and an empty one thus look alike.
std::string or_empty(const char* text) { return text ? text : ""; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A "%" that starts no escape ("50%", "%zz") is a percent sign of its own, as browsers read
// it; GLib refuses such a URL, so the sign is written as its escape first.
std::string escape_stray_percent_signs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' && !(i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2]))) out += "25";
  }
  return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  const std::string owned = escape_stray_percent_signs(text);
  base::g_error_holder error;
  auto uri = g_uri_ptr::adopt(g_uri_parse(
      owned.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), error.out()));
  if (!uri) return std::nullopt;
  Url url;
  url.scheme = ascii_lowercase(or_empty(g_uri_get_scheme(uri.get())));
  const char* host = g_uri_get_host(uri.get());
  url.has_host = host != nullptr && *host != '\0';
  url.host = ascii_lowercase(or_empty(host));
  const int port = g_uri_get_port(uri.get());
  if (port >= 0 && port != default_port(url.scheme)) url.port = port;
  url.path = or_empty(g_uri_get_path(uri.get()));
  url.query = or_empty(g_uri_get_query(uri.get()));
  url.fragment = or_empty(g_uri_get_fragment(uri.get()));
  const g_string_ptr rendered(g_uri_to_string(uri.get()));
  url.text = or_empty(rendered.get());
  return url;
}

std::optional<int> Url::effective_port() const { return port ? port : default_port(scheme); }

std::string Url::origin() const {
  // An IPv6 literal is written in brackets, as in the URL itself and in a page's Origin header.
  const bool ipv6_literal = host.find(':') != std::string::npos;
  std::string origin = scheme + "://" + (ipv6_literal ? "[" + host + "]" : host);
  if (port) origin += ":" + std::to_string(*port);
  return origin;
}

}  // namespace quendal::base
