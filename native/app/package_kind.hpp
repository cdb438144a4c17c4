#pragma once
// The package-kind marker: which kind of package the packaging step put this executable into,
// written into the executable itself, and the app facility's name for that kind.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quendal::app {

enum class PackageKind { Deb, Rpm, AppImage, Msi, Nsis };

inline constexpr std::string_view kPackageKindPrefix = "__BRIDGE_PACKAGE_KIND___";
inline constexpr std::size_t kPackageKindMarkerSize = 27;
static_assert(kPackageKindPrefix.size() == 24);

// Compares the whole marker text: the prefix, then "DEB", "RPM", "APP", "MSI" or "NSS". Any other
// code, or a text of another length, means no package kind.
std::optional<PackageKind> read_package_kind(std::string_view marker);

// The marker as it lies in this executable now (packaging may have overwritten its code in place).
std::string package_kind_marker();
std::optional<PackageKind> current_package_kind();

// The app facility's bundle-type answer for a kind: "deb", "rpm", "appimage", "msi", "nsis".
std::optional<std::string> bundle_type_name(std::optional<PackageKind> kind);

}  // namespace quendal::app
