#include "app/package_kind.hpp"

namespace quendal::app {
namespace {

// Packaging finds this text by its prefix and overwrites the three-letter code in place, so it must
// stay in the executable as written: `used` keeps it from being dropped, and reading it through a
// volatile byte-by-byte copy keeps the compiler from folding the code into its readers.
[[gnu::used]] const volatile char kPackageKindMarker[kPackageKindMarkerSize + 1] = "__BRIDGE_PACKAGE_KIND___APP";
static_assert(sizeof(kPackageKindMarker) == kPackageKindMarkerSize + 1);

}  // namespace

std::optional<PackageKind> read_package_kind(std::string_view marker) {
  if (marker.size() != kPackageKindMarkerSize || !marker.starts_with(kPackageKindPrefix)) return std::nullopt;
  const std::string_view code = marker.substr(kPackageKindPrefix.size());
  if (code == "DEB") return PackageKind::Deb;
  if (code == "RPM") return PackageKind::Rpm;
  if (code == "APP") return PackageKind::AppImage;
  if (code == "MSI") return PackageKind::Msi;
  if (code == "NSS") return PackageKind::Nsis;
  return std::nullopt;
}

std::string package_kind_marker() {
  std::string marker(kPackageKindMarkerSize, '\0');
  for (std::size_t i = 0; i < kPackageKindMarkerSize; ++i) marker[i] = kPackageKindMarker[i];
  return marker;
}

std::optional<PackageKind> current_package_kind() { return read_package_kind(package_kind_marker()); }

std::optional<std::string> bundle_type_name(std::optional<PackageKind> kind) {
  if (!kind) return std::nullopt;
  switch (*kind) {
    case PackageKind::Deb: return "deb";
    case PackageKind::Rpm: return "rpm";
    case PackageKind::AppImage: return "appimage";
    case PackageKind::Msi: return "msi";
    case PackageKind::Nsis: return "nsis";
  }
  return std::nullopt;
}

}  // namespace quendal::app
