/*
 * Looks up and checks header values, and hands over request and response bodies whichever form
 * they are held in. A request's body is obtained through take_body, which uses it up, and
 * take_bytes can then turn it into a plain vector.
 */
#include "base/scheme.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace quendal::base {
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // The view points into `headers` and must not outlive that entry.
    if (equal_ignoring_ascii_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

bool is_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
  });
}

bool is_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 32 && byte <= 126);
  });
}

std::vector<std::uint8_t> RequestBody::take_bytes() && {
  if (!owner_) return std::move(bytes_);
  std::vector<std::uint8_t> bytes(data(), data() + size());
  // Released only after the copy, since this may free the bytes.
  owner_.reset();
  return bytes;
}

BodyRead take_body(SchemeRequest& request, std::size_t limit) {
  if (request.body_reader) {
    auto reader = std::move(request.body_reader);
    // A moved-from std::function is in an unspecified state; clearing it makes a later call fall
    // through to `body` instead of running the reader again.
    request.body_reader = nullptr;
    return reader(limit);
  }
  // A body of exactly `limit` bytes passes; a refused one stays in the request.
  if (request.body.size() > limit) return BodyFault{BodyFault::Kind::too_large, {}};
  return RequestBody(std::move(request.body));
}

const std::uint8_t* ResponseBody::data() const {
  if (const auto* text = std::get_if<std::string>(&held_)) return reinterpret_cast<const std::uint8_t*>(text->data());
  return std::get<std::vector<std::uint8_t>>(held_).data();
}

std::size_t ResponseBody::size() const {
  return std::visit([](const auto& held) { return held.size(); }, held_);
}

std::vector<std::uint8_t> to_bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace quendal::base
