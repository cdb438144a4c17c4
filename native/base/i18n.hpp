#pragma once
// The client's own words in the user's language: gettext's catalogue "quendal", chosen by
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG as every desktop program chooses it. Only what a person
// reads in the window goes through here. Texts that a page or a script can read (error texts
// answered to pages, command refusals, the greeting, fatal lines) never do, so that they stay the
// same in every language.
//
// The build's template is collected by xgettext with the keywords tr, tr_noop, tr_in:1c,2 and
// tr_plural:1,2; a text passed to them must be a literal for the template to see it.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace quendal::base::i18n {

inline constexpr const char* kDomain = "quendal";

// The translation of `text`, or `text` itself when the catalogue has none. The result lives as
// long as the process (the catalogue stays mapped).
const char* tr(const char* text);
// Marks a literal for the template without translating it, for tables translated where used.
constexpr const char* tr_noop(const char* text) { return text; }
// The translation of `text` in `context`, for one English word with two meanings.
const char* tr_in(const char* context, const char* text);
// The form of `singular`/`plural` for `count`, as the language's plural rule picks it.
const char* tr_plural(const char* singular, const char* plural, unsigned long count);

// Fills each "{name}" of `text` with its value; translators may move the names, so a sentence
// is never put together from pieces. Unknown names stay as they are.
std::string fill(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// Where the catalogues are: "share/locale" beside the executable's directory when there is one
// (a build tree, where bin/ and share/ are siblings, and an installed or unpacked package
// alike), otherwise the directory the build was told to install them in.
std::string catalogue_directory(std::string_view executable_path, std::string_view installed_directory,
                                const std::function<bool(const std::string&)>& is_directory);

// Takes the user's locale from the environment and reads the catalogues from `directory`,
// always as UTF-8 (GTK's encoding whatever the locale's).
void use_user_language(const std::string& directory);

}  // namespace quendal::base::i18n
