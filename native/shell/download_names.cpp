#include "shell/download_names.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

#include "base/os.hpp"
#include "base/text.hpp"

namespace quendal::shell {
namespace {

// More numbered copies than anyone keeps; past it the download fails rather than loop.
constexpr unsigned kMaxNumber = 9999;
// The engine writes a download to its path with this suffix until it is complete.
constexpr std::string_view kPartialSuffix = ".wkdownload";
// A file name has at most 255 bytes (NAME_MAX). The longest name a download ever has is its
// last numbered copy's partial file, "NAME (9999).wkdownload", so a cut name keeps room for
// the number and for the suffix.
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::size_t decimal_digits(unsigned n) { return n < 10 ? 1 : 1 + decimal_digits(n / 10); }
constexpr std::size_t kNumberBytes = std::string_view(" ()").size() + decimal_digits(kMaxNumber);
constexpr std::size_t kMaxNameBytes = kMaxFileNameBytes - kNumberBytes - kPartialSuffix.size();
static_assert(kMaxNameBytes == 237, "the header and the README state the limit");
// A longer tail after the last dot is not kept whole when the name is cut.
constexpr std::size_t kMaxExtensionBytes = 16;

// Characters that make a name read as something it is not: controls (C0, DEL, C1), the
// characters that Unicode says are drawn as nothing (Default_Ignorable_Code_Point: the
// bidirectional controls, which can show "exe.pdf" for "fdp.exe", the zero-width ones, the soft
// hyphen, the Hangul fillers, variation selectors and tag characters among them), the line and
// paragraph separators, and the interlinear annotation marks, which hide the text between them.
bool is_deceptive(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kInvisible[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
      {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  return std::ranges::any_of(kInvisible, [c](const Range& range) { return c >= range.first && c <= range.last; });
}

// Spaces that a name may not start or end with, where they would go unseen: Unicode's
// White_Space characters that are not controls (the line and paragraph separators are replaced
// anyway).
bool is_space(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The longest prefix of `text` of at most `limit` bytes that ends between two UTF-8 sequences.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string cut_keeping_extension(const std::string& name) {
  if (name.size() <= kMaxNameBytes) return name;
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes) {
    const std::string_view extension = std::string_view(name).substr(dot);
    return std::string(utf8_prefix(name, kMaxNameBytes - extension.size())) + std::string(extension);
  }
  return std::string(utf8_prefix(name, kMaxNameBytes));
}

}  // namespace

std::string download_directory(const std::optional<std::string>& configured, std::string_view home) {
  if (configured && !configured->empty() && configured->front() == '/') return *configured;
  return (std::filesystem::path(std::string(home)) / "Downloads").string();
}

std::string safe_download_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
  // Decoded first, so that spaces of more than one byte are trimmed like " ".
  std::vector<std::pair<std::optional<char32_t>, std::string_view>> characters;
  for (std::size_t at = 0; at < base.size();) {
    const auto step = base::utf8_step(base, at);
    characters.emplace_back(step.code_point, base.substr(at, step.length));
    at += step.length;
  }
  const auto is_blank = [](const auto& character) { return character.first && is_space(*character.first); };
  std::size_t first = 0, last = characters.size();
  while (first < last && (is_blank(characters[first]) || characters[first].first == U'.')) ++first;
  while (last > first && is_blank(characters[last - 1])) --last;
  std::string name;
  name.reserve(base.size());
  for (std::size_t at = first; at < last; ++at) {
    const auto& [code_point, bytes] = characters[at];
    if (!code_point) {
      base::append_utf8(name, 0xFFFD);  // ill-formed: the name stays text
    } else if (is_deceptive(*code_point)) {
      name += '_';
    } else {
      name += bytes;
    }
  }
  name = cut_keeping_extension(name);
  return name.empty() ? std::string("download") : name;
}

std::string numbered_name(std::string_view name, unsigned number) {
  const auto dot = name.find_last_of('.');
  const bool has_extension = dot != std::string_view::npos && dot > 0;
  const std::string_view stem = has_extension ? name.substr(0, dot) : name;
  const std::string_view extension = has_extension ? name.substr(dot) : std::string_view{};
  return std::string(stem) + " (" + std::to_string(number) + ")" + std::string(extension);
}

Result<std::string> reserve_download_file(const std::string& directory, std::string_view name) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) return Failure{"cannot create the download folder " + directory + ": " + error.message()};
  for (unsigned number = 0; number <= kMaxNumber; ++number) {
    const std::string candidate = number == 0 ? std::string(name) : numbered_name(name, number);
    const std::string path = (std::filesystem::path(directory) / candidate).string();
    const base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd) return path;
    if (errno != EEXIST) return Failure{"cannot create " + path + ": " + base::os_error_text(errno)};
  }
  return Failure{"no free name for " + std::string(name) + " in " + directory};
}

std::string partial_download_path(std::string_view path) { return std::string(path) + std::string(kPartialSuffix); }

void remove_unfinished_download(const std::string& path) {
  struct stat status {};
  // The reserved file goes only while it is still the empty file made for the download; the
  // engine's partial file is the download's own whatever it holds.
  if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) ::unlink(path.c_str());
  const std::string partial = partial_download_path(path);
  if (::lstat(partial.c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::unlink(partial.c_str());
}

}  // namespace quendal::shell
