/*
 * Checks the Z85 text encoding and the invoke key built on it. Encoding turns each 4 bytes into 5
 * characters and decoding reverses it; the key is 16 random bytes in that form, and is compared as
 * text.
 */
#include "bridge/invoke_key.hpp"
#include "bridge/z85.hpp"

#include <gtest/gtest.h>

#include <random>

namespace quendal::bridge {
namespace {

const std::vector<std::uint8_t> kHelloWorldBytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};

TEST(Z85, MatchesTheReferenceVector) {
  EXPECT_EQ(z85_encode(kHelloWorldBytes), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld"), kHelloWorldBytes);
}

// 256 bytes make 64 groups of 4, hence 64 * 5 = 320 characters. Four 0xFF bytes are the largest
// value a group can hold.
TEST(Z85, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(255 - i);
  const auto text = z85_encode(bytes);
  EXPECT_EQ(text.size(), 320u);
  EXPECT_EQ(z85_decode(text), bytes);
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
}

TEST(Z85, RejectsMalformedInput) {
  // In order: a length that is not a multiple of 5, two texts with a character outside the
  // alphabet, and a value too large. '#' is digit 84, so "#####" is 85^5 - 1 = 4437053124, above
  // the 4294967295 that four bytes hold.
  for (const char* text : {"HelloWorl", "Hello Worl", "Hello\"orld", "#####"}) {
    EXPECT_FALSE(z85_decode(text).has_value()) << text;
  }
  // Z85 has no padding, so 3 bytes cannot be encoded; this side throws where decoding returns an
  // empty optional.
  EXPECT_THROW(z85_encode(std::vector<std::uint8_t>{1, 2, 3}), std::invalid_argument);
}

TEST(InvokeKey, IsTwentyZ85CharactersOfSixteenFreshBytes) {
  auto first = make_invoke_key();
  auto second = make_invoke_key();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(first->size(), 20u);
  const auto bytes = z85_decode(*first);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), kInvokeKeyBytes);
  EXPECT_NE(*first, *second);
}

TEST(InvokeKey, DeviceFailureNamesTheOsError) {
  auto bytes = random_bytes_from_device("/nonexistent/random", 16);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "/nonexistent/random: No such file or directory (os error 2)");
  auto device = random_bytes_from_device("/dev/urandom", 16);
  ASSERT_TRUE(device.ok()) << device.error();
  EXPECT_EQ(device->size(), 16u);
}

TEST(InvokeKey, ComparesWholeKeys) {
  const std::string expected = "HelloWorldHelloWorld";
  struct Case {
    std::string presented;
    bool equal;
  };
  const Case cases[] = {
      {expected, true},
      {"jelloWorldHelloWorld", false},   // first byte differs
      {"HelloWorldHelloWorlD", false},   // last byte differs
      {"HelloWorldHelloWorl", false},    // a prefix
      {expected + "x", false},           // longer
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(keys_equal(c.presented, expected), c.equal) << c.presented;
  EXPECT_TRUE(keys_equal("", ""));
}

}  // namespace
}  // namespace quendal::bridge
