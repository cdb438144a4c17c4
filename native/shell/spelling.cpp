#include "shell/spelling.hpp"

#include <algorithm>

namespace quendal::shell {

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> languages;
  const auto has = [&](const std::string& name) {
    return std::find(languages.begin(), languages.end(), name) != languages.end();
  };
  for (const auto& name : locale_names) {
    const std::string bare = name.substr(0, name.find_first_of(".@"));
    if (bare.empty() || bare == "C" || bare == "POSIX" || has(bare)) continue;
    const std::string language = bare.substr(0, bare.find('_'));
    const bool with_country = bare.size() > language.size();
    // "de" after "de_DE" names no other dictionary.
    const bool named_already =
        !with_country && std::any_of(languages.begin(), languages.end(),
                                     [&](const std::string& l) { return l.rfind(language + "_", 0) == 0; });
    if (!named_already) languages.push_back(bare);
  }
  if (languages.empty()) languages.push_back("en_US");
  return languages;
}

}  // namespace quendal::shell
