#pragma once
// Which downloaded files are not opened from the window because they can run programs.

#include <cstddef>
#include <string>
#include <string_view>

namespace quendal::shell {

// How many leading bytes of a file `runs_programs` looks at.
inline constexpr std::size_t kLeadingBytes = 512;
// The first `kLeadingBytes` bytes of the file at `path` (fewer when it is shorter; none when it
// cannot be read).
std::string leading_bytes(const std::string& path);

// Whether a file could run a program when the desktop opens it: by its name's extension
// (".desktop", ".jar", ".sh", ".AppImage", ".exe", …, in any case), by the content type the
// server declared for it, or by its leading bytes (an ELF executable, a "#!" script, a DOS/PE
// executable, a Java class, a desktop entry). Any one of them is enough: the desktop's opener
// decides by name or content too, and the server's type is only the server's word.
bool runs_programs(std::string_view name, std::string_view content_type, std::string_view leading);

}  // namespace quendal::shell
