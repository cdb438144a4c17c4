#pragma once
// The languages text fields are spell-checked in, as a browser does: the user's own, from the
// locale, with the engine's checker and whatever dictionaries the system has (none installed:
// nothing is marked, nothing breaks).

#include <string>
#include <vector>

namespace quendal::shell {

// The checker's languages ("de_DE", "fr") for the locale names the C library gives, most
// preferred first ("de_DE.UTF-8", "de_DE", "de", "C"): encodings and modifiers dropped, "C" and
// "POSIX" left out, a bare language only when no name of it with a country comes first, each
// once. English ("en_US") when nothing is left, the language of the window's own words then.
std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names);

}  // namespace quendal::shell
