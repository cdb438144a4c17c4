#include "shell/download_programs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <span>

#include "base/os.hpp"
#include "base/text.hpp"
#include "bridge/ipc_request.hpp"

namespace quendal::shell {
namespace {

// Extensions (lower case, with the dot) whose files the desktop starts as programs, installs,
// or hands to an interpreter; the Windows ones count because under WSL the opener hands files
// to Windows, which runs them.
constexpr std::string_view kProgramExtensions[] = {
    ".desktop", ".jar", ".jnlp", ".class", ".appimage", ".run", ".bin", ".elf", ".out", ".sh", ".bash", ".zsh",
    ".ksh", ".csh", ".tcsh", ".fish", ".py", ".pyc", ".pyw", ".pl", ".pm", ".rb", ".php", ".lua",
    ".tcl", ".awk", ".js", ".mjs", ".jse", ".exe", ".com", ".msi", ".bat", ".cmd", ".ps1", ".vbs",
    ".vbe", ".wsf", ".scr", ".lnk", ".deb", ".rpm", ".flatpak", ".flatpakref", ".snap", ".apk", ".command",
    ".kwinscript",
};

// Content types (lower case, no parameters) of programs, scripts and installers.
constexpr std::string_view kProgramTypes[] = {
    "application/x-desktop",
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-elf",
    "application/x-shellscript",
    "application/x-sh",
    "text/x-sh",
    "application/x-csh",
    "application/x-perl",
    "text/x-perl",
    "application/x-python",
    "application/x-python-code",
    "text/x-python",
    "text/x-python3",
    "application/x-ruby",
    "text/x-ruby",
    "application/x-php",
    "text/x-php",
    "application/x-lua",
    "text/x-lua",
    "application/x-tcl",
    "text/x-tcl",
    "application/x-awk",
    "text/javascript",
    "application/javascript",
    "application/x-javascript",
    "application/java-archive",
    "application/x-java-archive",
    "application/x-jar",
    "application/x-java",
    "application/java-vm",
    "application/x-java-jnlp-file",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/x-appimage",
    "application/x-ms-dos-executable",
    "application/x-msdos-program",
    "application/x-msdownload",
    "application/x-dosexec",
    "application/vnd.microsoft.portable-executable",
    "application/x-msi",
    "application/x-ms-installer",
    "application/x-bat",
    "application/x-ms-shortcut",
    "application/vnd.debian.binary-package",
    "application/x-deb",
    "application/x-debian-package",
    "application/x-rpm",
    "application/x-redhat-package-manager",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.snap",
    "application/vnd.android.package-archive",
};

bool has_program_extension(std::string_view name) {
  // "tool.sh." is still "tool.sh" to anyone who reads it, and to some desktops.
  while (name.ends_with('.')) name.remove_suffix(1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = base::ascii_lowercase(name.substr(dot));
  return std::ranges::find(kProgramExtensions, extension) != std::end(kProgramExtensions);
}

bool is_program_type(std::string_view content_type) {
  // Only the type and subtype decide: parameters the reader would refuse ("x-sh; charset")
  // must not hide a program's type, so they are not read at all.
  const auto media_type = bridge::parse_media_type(content_type.substr(0, content_type.find(';')));
  return media_type && std::ranges::find(kProgramTypes, media_type->essence()) != std::end(kProgramTypes);
}

bool starts_like_program(std::string_view leading) {
  // ELF (executables, shared objects, AppImages), scripts, DOS/PE executables, Java classes.
  for (const std::string_view magic : {std::string_view("\x7F" "ELF"), std::string_view("#!"),
                                       std::string_view("MZ"), std::string_view("\xCA\xFE\xBA\xBE")}) {
    if (leading.starts_with(magic)) return true;
  }
  // A desktop entry: the desktop's own type rules look for its group header anywhere in the
  // first 256 bytes, so that a comment before it still makes it one.
  const std::string_view head = leading.substr(0, 256);
  return head.find("[Desktop Entry]") != std::string_view::npos ||
         head.find("[Desktop Action") != std::string_view::npos ||
         head.find("[KDE Desktop Entry]") != std::string_view::npos;
}

}  // namespace

std::string leading_bytes(const std::string& path) {
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return {};
  std::string bytes(kLeadingBytes, '\0');
  // A read that fails keeps what came before it: fewer bytes to look at, never a wrong answer.
  bytes.resize(base::read_full(fd.get(), std::as_writable_bytes(std::span(bytes))).bytes);
  return bytes;
}

bool runs_programs(std::string_view name, std::string_view content_type, std::string_view leading) {
  return has_program_extension(name) || is_program_type(content_type) || starts_like_program(leading);
}

}  // namespace quendal::shell
