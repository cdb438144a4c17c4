#include "shell/downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/i18n.hpp"
#include "base/os.hpp"

namespace quendal::shell {
namespace {

// More numbered copies than anyone keeps; past it the download fails rather than loop.
constexpr unsigned kMaxNumber = 9999;


}  // namespace

std::string download_directory(const std::optional<std::string>& configured, std::string_view home) {
  if (configured && !configured->empty() && configured->front() == '/') return *configured;
  return (std::filesystem::path(std::string(home)) / "Downloads").string();
}

std::string safe_download_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
  while (!base.empty() && (base.front() == '.' || base.front() == ' ')) base.remove_prefix(1);
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string name;
  name.reserve(base.size());
  for (const char c : base) {
    const auto byte = static_cast<unsigned char>(c);
    name += (byte < 0x20 || byte == 0x7f) ? '_' : c;
  }
  // A file name has at most 255 bytes; keep room for " (9999)". Cut at a UTF-8 boundary.
  constexpr std::size_t kMax = 240;
  if (name.size() > kMax) {
    std::size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return Failure{"cannot create " + path + ": " + base::os_error_text(errno)};
  }
  return Failure{"no free name for " + std::string(name) + " in " + directory};
}

std::string download_finished_text(std::string_view file_name) {
  return base::i18n::fill(base::i18n::tr("Downloaded {file}"), {{"file", file_name}});
}

std::string download_failed_text(std::string_view file_name, std::string_view reason) {
  return base::i18n::fill(base::i18n::tr("The download of {file} failed: {reason}"),
                          {{"file", file_name}, {"reason", reason}});
}

}  // namespace quendal::shell
