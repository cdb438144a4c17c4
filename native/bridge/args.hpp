#pragma once
// Reading the arguments of a command from the call's body. Every failure is the finished
// "invalid args `K` for command `C`: …" text that the page receives.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/invoke.hpp"
#include "base/result.hpp"

namespace quendal::bridge::args {

// What a command wants, as named in type errors.
inline constexpr std::string_view kBorrowedString = "a borrowed string";  // greet's `name`
inline constexpr std::string_view kString = "a string";                  // the opener's text arguments
inline constexpr std::string_view kSequence = "a sequence";              // a list argument
inline constexpr std::string_view kPathString = "path string";           // each element of a path list
inline constexpr std::string_view kU32 = "u32";                          // an id argument

// How a found value is named in type errors: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_found(const nlohmann::json& value);

// The value under `key`, or nothing when it is absent or null. Fails only for a bytes body.
Result<std::optional<nlohmann::json>> optional_value(const InvokeCall& call, std::string_view command,
                                                     std::string_view key);
// As optional_value, but absence fails with "command C missing required key K".
Result<nlohmann::json> required_value(const InvokeCall& call, std::string_view command, std::string_view key);

Result<std::string> required_string(const InvokeCall& call, std::string_view command, std::string_view key,
                                    std::string_view wanted = kString);
Result<std::optional<std::string>> optional_string(const InvokeCall& call, std::string_view command,
                                                   std::string_view key, std::string_view wanted = kString);
// An unsigned 32-bit integer; a negative, fractional or larger number is refused, never cut.
Result<std::uint32_t> required_u32(const InvokeCall& call, std::string_view command, std::string_view key);
// A list of path texts: the list itself must be a sequence, each element a string.
Result<std::vector<std::string>> required_path_list(const InvokeCall& call, std::string_view command,
                                                    std::string_view key);

}  // namespace quendal::bridge::args
