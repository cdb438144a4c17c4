#pragma once
// An absolute URL split into its parts (RFC 3986, parsed by GLib's GUri).

#include <optional>
#include <string>
#include <string_view>

namespace quendal::base {

struct Url {
  std::string text;      // the whole URL as parsed (normalised)
  std::string scheme;    // lower case, without ":"
  std::string host;      // empty when the URL has no authority
  bool has_host = false;
  std::optional<int> port;  // only when the text names one
  std::string path;
  std::string query;     // without "?"
  std::string fragment;  // without "#"

  // Parses absolute URLs only; relative references give nothing.
  static std::optional<Url> parse(std::string_view text);

  // The port the URL names, else its scheme's default (80, 443, 21), else nothing.
  std::optional<int> effective_port() const;

  // scheme://host[:port], the port only when it is not the scheme's default.
  std::string origin() const;
};

}  // namespace quendal::base
