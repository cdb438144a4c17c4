// The page JSON reader against the plain reader (the nesting scan and the JSON library's parser),
// and to_json_text against the library's compact dump: the same values with the same kinds of
// number, the same error texts, the same bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/invoke.hpp"
#include "bridge/page_json.hpp"
#include "json_same.hpp"

namespace quendal::bridge {
namespace {

using json = nlohmann::json;
using json_test::same_json;

std::string library_dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string arrays(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

std::string objects(std::size_t depth, std::string_view inner = "") {
  std::string text;
  for (std::size_t i = 1; i < depth; ++i) text += "{\"k\":";
  text += inner.empty() ? "{}" : "{\"k\":" + std::string(inner) + "}";
  return text + std::string(depth - 1, '}');
}

// Which reader answers: the fast one, or the plain one after the fast one declined.
enum class Path { Fast, Plain };

// Every text is read by parse_page_json and by the plain reader; they must agree on success, on
// the value (kinds of number included) and on the error text. `path` says which reader must
// answer, so that a fast reader that declines everything, or accepts what it must not, shows.
TEST(PageJson, ReadsEveryTextAsThePlainReader) {
  struct Case {
    const char* name;
    std::string text;
    Path path;
  };
  const std::string long_text(100 * 1024, 'x');  // past the size of the parser kept per thread
  const Case cases[] = {
      // Values the fast reader takes.
      {"the echo body", "{\"pad\": \"" + long_text + "\"}", Path::Fast},
      {"a call's arguments", R"({"id":123,"name":"item 123","price":1.5,"tags":["a","b"],"ok":true,"none":null})",
       Path::Fast},
      {"scalars at the top", "[1, \"s\", true, false, null]", Path::Fast},
      {"a bare number", "42", Path::Fast},
      {"a bare string", "\"text\"", Path::Fast},
      {"empty containers", R"({"a":[],"b":{},"c":[[],{}]})", Path::Fast},
      {"all four whitespace bytes", " \t\n\r[ 1 ,\t2 ]\r\n ", Path::Fast},
      {"equal keys: the last one wins", R"({"a":1,"b":2,"a":3,"b":{"x":1},"b":[4]})", Path::Fast},
      {"escapes", R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00\uDBFF\uDFFF")", Path::Fast},
      {"an escaped NUL", R"({"a\u0000b":"c\u0000d"})", Path::Fast},
      {"raw multi-byte UTF-8 and DEL", "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x7f\"]", Path::Fast},
      {"zeros that are no integer -0", "[0, 0.0, -0.0, -0e0, 0e5, \"2024-05-01\", -0.5]", Path::Fast},
      {"integers at the ends of 64 bits",
       "[9223372036854775807, 9223372036854775808, 18446744073709551615, -9223372036854775808, -1]", Path::Fast},
      {"doubles at their ends", "[1.7976931348623157e308, 2.2250738585072014e-308, 4.9e-324, 2.4703282292062328e-324]",
       Path::Fast},
      {"doubles that round",
       "[0.1000000000000000055511151231257827021181583404541015625, 2.2250738585072011e-308, 9007199254740993.0, "
       "1e23, 8.41e21]",
       Path::Fast},
      {"underflow to zero", "[1e-400, -1e-400]", Path::Fast},
      {"nesting of 511 arrays", arrays(511, "0"), Path::Fast},
      {"nesting of 512 arrays, the innermost empty", arrays(512), Path::Fast},
      {"nesting of 512 objects, the innermost empty", objects(512), Path::Fast},
      {"nesting of 511 in a large text", arrays(511, "\"" + long_text + "\""), Path::Fast},

      // Values only the plain reader reads as the library does.
      {"the integer -0", "-0", Path::Plain},
      {"-0 in an array", "[1,-0]", Path::Plain},
      {"-0 as a member", R"({"a":-0 })", Path::Plain},
      {"-0 inside a string beside a zero", R"(["a-0",0])", Path::Plain},
      {"2^64", "18446744073709551616", Path::Plain},
      {"-2^63-1", "-9223372036854775809", Path::Plain},
      {"thirty digits", "[123456789012345678901234567890]", Path::Plain},
      {"a byte-order mark", "\xef\xbb\xbf{\"a\":1}", Path::Plain},
      {"bytes after a NUL", std::string("[1]\0garbage", 11), Path::Plain},
      {"nesting of 512 arrays around a value", arrays(512, "0"), Path::Plain},

      // Refusals, each with the library's text (or the nesting text).
      {"1e400", "1e400", Path::Plain},
      {"-1e400 in an object", R"({"a":-1e400})", Path::Plain},
      {"just past the largest double", "1.7976931348623159e308", Path::Plain},
      {"nesting of 513 arrays", arrays(513), Path::Plain},
      {"nesting of 513 objects", objects(513), Path::Plain},
      {"nesting of 513 in a large text", arrays(513, "\"" + long_text + "\""), Path::Plain},
      {"too deep and malformed", std::string(600, '[') + "x", Path::Plain},
      {"empty", "", Path::Plain},
      {"only whitespace", " \n", Path::Plain},
      {"a NUL alone", std::string(1, '\0'), Path::Plain},
      {"a raw NUL in a string", std::string("\"a\0b\"", 5), Path::Plain},
      {"a raw control byte", "\"a\x01\"", Path::Plain},
      {"a raw line feed", "\"a\nb\"", Path::Plain},
      {"a byte that is never UTF-8", "\"\xff\"", Path::Plain},
      {"a continuation byte alone", "[\"\x80\"]", Path::Plain},
      {"an overlong slash", "\"\xc0\xaf\"", Path::Plain},
      {"an overlong three-byte form", "\"\xe0\x80\xaf\"", Path::Plain},
      {"a surrogate in UTF-8", "\"\xed\xa0\x80\"", Path::Plain},
      {"past U+10FFFF", "\"\xf4\x90\x80\x80\"", Path::Plain},
      {"a truncated sequence", "\"\xe2\x82\"", Path::Plain},
      {"UTF-8 outside a string", "[\xc3\xa9]", Path::Plain},
      {"a lone high surrogate", R"("\ud800")", Path::Plain},
      {"a lone low surrogate", R"("\udc00")", Path::Plain},
      {"a high surrogate before a letter", R"("\ud800\u0041")", Path::Plain},
      {"two high surrogates", R"("\ud800\ud800")", Path::Plain},
      {"an unknown escape", R"("\x41")", Path::Plain},
      {"a short \\u escape", R"("\u12")", Path::Plain},
      {"a value after the value", "[1] x", Path::Plain},
      {"a second value", "1 2", Path::Plain},
      {"a closing bracket too many", "[]]", Path::Plain},
      {"a closing brace too many", "{}}", Path::Plain},
      {"a trailing comma", "[1,]", Path::Plain},
      {"a missing colon", R"({"a" 1})", Path::Plain},
      {"a key that is no string", "{1:2}", Path::Plain},
      {"an unterminated string", "\"abc", Path::Plain},
      {"an unclosed array", "[1", Path::Plain},
      {"a cut literal", "tru", Path::Plain},
      {"a literal with a tail", "nullx", Path::Plain},
      {"a leading zero", "01", Path::Plain},
      {"a bare minus", "-", Path::Plain},
      {"a dot without digits", "1.", Path::Plain},
      {"a leading dot", ".5", Path::Plain},
      {"a plus sign", "+1", Path::Plain},
      {"NaN", "NaN", Path::Plain},
      {"a comment", "/* c */ 1", Path::Plain},
      {"a half byte-order mark", "\xef\xbb[1]", Path::Plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plain = parse_page_json_plain(c.text);
    const auto read = parse_page_json(c.text);
    ASSERT_EQ(read.ok(), plain.ok()) << (read.ok() ? plain.error() : read.error());
    if (read.ok()) {
      EXPECT_TRUE(same_json(*read, *plain)) << library_dump(*read).substr(0, 200);
    } else {
      EXPECT_EQ(read.error(), plain.error());
    }
    const auto fast = parse_page_json_fast(c.text);
    EXPECT_EQ(fast.has_value(), c.path == Path::Fast);
    if (fast) {
      ASSERT_TRUE(plain.ok());
      EXPECT_TRUE(same_json(*fast, *plain));
    }
  }
}

// The kinds of number the library gives, which commands look at (a callback id must be unsigned).
TEST(PageJson, NumbersKeepTheLibrarysKinds) {
  struct Case {
    const char* text;
    json::value_t kind;
    const char* dump;
  };
  const Case cases[] = {
      {"0", json::value_t::number_unsigned, "0"},
      {"-0", json::value_t::number_integer, "0"},
      {"-0.0", json::value_t::number_float, "-0.0"},
      {"1.0", json::value_t::number_float, "1.0"},
      {"1E2", json::value_t::number_float, "100.0"},
      {"9223372036854775807", json::value_t::number_unsigned, "9223372036854775807"},
      {"9223372036854775808", json::value_t::number_unsigned, "9223372036854775808"},
      {"18446744073709551615", json::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", json::value_t::number_float, "1.8446744073709552e+19"},
      {"-1", json::value_t::number_integer, "-1"},
      {"-9223372036854775808", json::value_t::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", json::value_t::number_float, "-9.223372036854776e+18"},
      {"1e-400", json::value_t::number_float, "0.0"},
      {"-1e-400", json::value_t::number_float, "-0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (const std::string& text : {std::string(c.text), "[" + std::string(c.text) + "]"}) {
      const auto read = parse_page_json(text);
      ASSERT_TRUE(read.ok()) << read.error();
      const json& number = read->is_array() ? read->at(0) : *read;
      EXPECT_EQ(number.type(), c.kind);
      EXPECT_EQ(to_json_text(number), c.dump);
    }
  }
}

TEST(PageJson, RefusalsKeepTheirTexts) {
  EXPECT_EQ(parse_page_json(arrays(513)).error(), "JSON nested deeper than 512 levels");
  EXPECT_EQ(parse_page_json("1e400").error(), "[json.exception.out_of_range.406] number overflow parsing '1e400'");
  EXPECT_EQ(parse_page_json("\"\xff\"").error(),
            "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - "
            "invalid string: ill-formed UTF-8 byte; last read: '\"\xff'");
}

// A large text between small ones: the parser kept per thread still reads the small ones after
// a large one had a parser of its own.
TEST(PageJson, SmallAndLargeTextsInTurn) {
  const std::string large = "[\"" + std::string(200 * 1024, 'y') + "\"]";
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(parse_page_json_fast(R"({"n":1})"));
    const auto value = parse_page_json_fast(large);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->at(0).get_ref<const std::string&>().size(), 200u * 1024);
    EXPECT_FALSE(parse_page_json_fast(arrays(513)));
  }
}

// A text read where it lies (its buffer has the read-ahead free after it) reads as the same text
// copied: what lies after the end, here the rest of a longer document or a truncated one, is
// never part of the value, small or large.
TEST(PageJson, ATextReadInPlaceEndsWhereItEnds) {
  const std::string large_pad(200 * 1024, 'z');
  const struct {
    std::string text, after;
  } cases[] = {
      {"[1]", ",2]"},
      {"{\"a\":\"b\"}", "garbage"},
      {"[\"" + large_pad + "\"]", "\"]"},
      {"[1,", "2]"},
      {"\"open", "\""},
      {"-0", ".5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    std::string buffer = c.text + c.after;
    buffer.resize(c.text.size() + kJsonReadAhead + c.after.size(), ' ');
    const auto copied = parse_page_json(c.text);
    const auto in_place = parse_page_json(std::string_view(buffer.data(), c.text.size()), buffer.size() - c.text.size());
    ASSERT_EQ(in_place.ok(), copied.ok());
    if (copied.ok()) {
      EXPECT_TRUE(same_json(*in_place, *copied));
    } else {
      EXPECT_EQ(in_place.error(), copied.error());
    }
  }
}

TEST(JsonText, WritesTheLibrarysCompactDump) {
  std::string every_control_byte;
  for (char c = 0; c < 0x20; ++c) every_control_byte += c;
  const std::string long_ascii(100, 'a');
  const std::string long_utf8 = [] {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "\xc3\xa9\xe2\x82\xac";
    return text;
  }();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const json values[] = {
      // strings
      "", "plain", "quote \" inside", "back\\slash", every_control_byte, "DEL \x7f", "slash /",
      "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", long_ascii, long_utf8, long_utf8 + "\"", long_ascii + "\xff",
      "truncated \xe2\x82", "truncated \xe2\x82x", "\xc3", long_utf8 + "\xc3", "overlong \xc0\xaf",
      "overlong \xe0\x80\xaf", "overlong \xf0\x80\x80\xaf", "invalid \xff", "lone continuation \x80", "\xfe\xff",
      "surrogate \xed\xa0\x80", "past U+10FFFF \xf4\x90\x80\x80", "mixed \xff and \" and \n",
      std::string("nul \0 inside", 12),
      // keys
      json{{"quote\"key", 1}}, json{{"\xff", 1}}, json{{"\xc3\xa9", "\xc3\xbc"}}, json{{"", ""}},
      json{{"\n", json::array()}}, json{{long_utf8, long_ascii}},
      // numbers
      0.1, 1e300, -0.0, 0.0, 1.0, 100.0, 1e15, 1e16, 1e-4, 1e-5, 5e-324, 1.5, 2.5e-10, 123456.789,
      std::numeric_limits<double>::max(), std::numeric_limits<double>::min(), nan, inf, -inf,
      std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::uint64_t>::max(), json(0u), json(0), -1, 7u,
      // other scalars
      true, false, nullptr,
      // containers
      json::array(), json::object(), json::array({json::array()}), json{{"a", json::object()}},
      json::array({json::object()}),
      json{{"a", {1, {{"b", {true, false, nullptr}}}}}, {"c", "d"}, {"e", {{"f", {1.5, -2, 3u, "\xff"}}}}},
      // values no page sends but the dump writes all the same
      json::binary({1, 2, 3}), json::binary({1}, 42), json(json::value_t::discarded),
  };
  for (const auto& value : values) {
    const std::string expected = library_dump(value);
    EXPECT_EQ(to_json_text(value), expected);
  }
}

// Every byte that needs escaping or repair, at every place of strings around the block size of
// the scan, as a value and as a key.
TEST(JsonText, EscapesAndRepairsAtEveryPlace) {
  const std::string pieces[] = {"\"", "\\", "\x01", "\x1f", "\x7f", "\xff", "\xc3\xa9", "\xc3", "\xe2\x82\xac",
                                "\xe2\x82"};
  for (std::size_t length : {0, 1, 7, 8, 31, 32, 33, 63, 64, 65, 96, 100}) {
    for (std::size_t place = 0; place <= length; ++place) {
      for (const auto& piece : pieces) {
        std::string text(length, 'a');
        text.insert(place, piece);
        SCOPED_TRACE(::testing::Message() << "length " << length << " place " << place << " piece "
                                          << ::testing::PrintToString(piece));
        const json value = text;
        ASSERT_EQ(to_json_text(value), library_dump(value));
        const json keyed = {{text, 1}};
        ASSERT_EQ(to_json_text(keyed), library_dump(keyed));
      }
    }
  }
}

}  // namespace
}  // namespace quendal::bridge
