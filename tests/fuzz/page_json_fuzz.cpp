// The page JSON reader against the plain reader, and to_json_text against the JSON library's
// dump. The input is read as JSON by both readers and written back, read once more between quotes
// (so that most inputs reach the string escapes and the UTF-8 checks of both readers), and
// written as one JSON string. Any difference aborts.
#include <cstdio>
#include <cstdlib>

#include "../unit/json_same.hpp"
#include "bridge/invoke.hpp"
#include "bridge/page_json.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace quendal;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "page_json: %s\n", what);
  std::abort();
}

std::string library_dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void compare_readings(std::string_view text) {
  const auto plain = bridge::parse_page_json_plain(text);
  const auto read = bridge::parse_page_json(text);
  require(read.ok() == plain.ok(), "the readers disagree on success");
  if (read.ok()) {
    require(json_test::same_json(*read, *plain), "the readers disagree on the value");
    require(bridge::to_json_text(*read) == library_dump(*plain), "to_json_text differs from the dump");
  } else {
    require(read.error() == plain.error(), "the readers disagree on the error text");
  }
  if (const auto fast = bridge::parse_page_json_fast(text)) {
    require(plain.ok(), "the fast reader accepts a text the plain reader refuses");
    require(json_test::same_json(*fast, *plain), "the fast reader's value differs");
  }
  // Read where it lies, as a call's body is: the room after the text holds bytes that would
  // change the value if the reader took them for part of it.
  std::string buffer(text);
  for (std::size_t i = 0; i < bridge::kJsonReadAhead; ++i) buffer += "]}1\""[i % 4];
  const auto in_place = bridge::parse_page_json(std::string_view(buffer.data(), text.size()), bridge::kJsonReadAhead);
  require(in_place.ok() == plain.ok(), "the in-place reading disagrees on success");
  if (in_place.ok()) {
    require(json_test::same_json(*in_place, *plain), "the in-place reading's value differs");
  } else {
    require(in_place.error() == plain.error(), "the in-place reading's error text differs");
  }
  if (read.ok()) {
    const nlohmann::json keyed = {{std::string(text), 0}};
    require(bridge::to_json_text(keyed) == library_dump(keyed), "to_json_text differs from the dump for a key");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  compare_readings(text);
  compare_readings("\"" + std::string(text) + "\"");
  const nlohmann::json as_string = std::string(text);
  require(bridge::to_json_text(as_string) == library_dump(as_string), "to_json_text differs for the input as a string");
  return 0;
}
