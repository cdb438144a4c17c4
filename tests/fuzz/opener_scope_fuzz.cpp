// The opener's scope: entries as the command authority hands them (page-independent, but
// patterns are parsed from them), then a URL, a path and a program as a page sends them.
// Input: a JSON object {"allow": [...], "deny": [...]}, a "\n", then url "\n" path "\n" program.
#include "bridge/page_json.hpp"
#include "fuzz_input.hpp"
#include "opener/scope.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  auto rest = fuzz::as_text(data, size);
  auto lists_json = bridge::parse_page_json(fuzz::take_line(rest));
  if (!lists_json || !lists_json->is_object()) return 0;
  bridge::ScopeLists lists;
  for (const auto* side : {"allow", "deny"}) {
    const auto found = lists_json->find(side);
    if (found == lists_json->end() || !found->is_array()) continue;
    for (auto& entry : *found) (std::string_view(side) == "allow" ? lists.allow : lists.deny).push_back(entry);
  }
  opener::BaseDirectories bases;
  bases.directories = {{"HOME", "/home/u"}, {"TEMP", "/tmp"}, {"APPDATA", "/home/u/.local/share/app"}};
  auto scope = opener::OpenerScope::from_lists(lists, bases);
  if (!scope) return 0;
  const auto url = fuzz::take_line(rest);
  const auto path = fuzz::take_line(rest);
  std::optional<std::string> program;
  if (!rest.empty()) program = std::string(rest);
  (void)scope->allows_url(url, program);
  (void)scope->allows_path(path, program, false);
  (void)scope->allows_path(path, program, true);
  return 0;
}
