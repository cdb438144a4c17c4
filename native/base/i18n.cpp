/*
 * Looks up texts in gettext's catalogues, fills in their named values and sets up the locale and
 * the catalogue directory. The lookups name their domain themselves, so no default text domain is
 * needed, but use_user_language has to run before them for translations to be found.
 */
#include "base/i18n.hpp"

#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <optional>

#include "base/text.hpp"

namespace quendal::base::i18n {

const char* tr(const char* text) { return dgettext(kDomain, text); }

const char* tr_in(const char* context, const char* text) {
  // gettext keeps a context as "context\004text" in the catalogue; without a translation the
  // lookup answers that key, and the plain text is what is meant.
  const std::string key = std::string(context) + '\004' + text;
  const char* found = dgettext(kDomain, key.c_str());
  // Compares addresses, not text: gettext returns the very pointer it was given when it finds
  // nothing. That pointer belongs to the local key and must not be returned.
  return found == key.c_str() ? text : found;
}

const char* tr_plural(const char* singular, const char* plural, unsigned long count) {
  return dngettext(kDomain, singular, plural, count);
}

std::string fill(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  return fill_placeholders(text, "{", "}", [&](std::string_view name) -> std::optional<std::string> {
    // If a name is listed twice, the first value wins.
    for (const auto& [key, value] : values) {
      if (key == name) return std::string(value);
    }
    return std::nullopt;
  });
}

std::string catalogue_directory(std::string_view executable_path, std::string_view installed_directory,
                                const std::function<bool(const std::string&)>& is_directory) {
  if (!executable_path.empty()) {
    // "/opt/x/bin/app" gives the prefix "/opt/x", so "/opt/x/share/locale" is tried.
    const auto prefix = std::filesystem::path(std::string(executable_path)).parent_path().parent_path();
    const auto beside = prefix / "share" / "locale";
    if (is_directory(beside.string())) return beside.string();
  }
  return std::string(installed_directory);
}

void use_user_language(const std::string& directory) {
  // Without this call the program stays in the "C" locale, where gettext does not translate.
  std::setlocale(LC_ALL, "");
  bindtextdomain(kDomain, directory.c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
}

}  // namespace quendal::base::i18n
