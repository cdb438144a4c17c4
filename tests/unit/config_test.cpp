/*
 * Checks the settings, package data, icon and scripts compiled into the program, and the small
 * readers for start pages, versions and package markers. The readers run over tables of input and
 * expected result. The CompiledContext tests each build a context of their own through one helper
 * and compare it with literals and with the build constants. Where data is meant to be borrowed
 * and not copied, the addresses are compared. The icon checks read files from the source tree, so
 * that tree must still be there when the tests run.
 */
#include "app/config.hpp"
#include "app/package_kind.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "app/default_icon.hpp"
#include "app/global_api.hpp"
#include "app/page_scripts.hpp"
#include "bridge/page_scripts.hpp"
#include "build_settings.hpp"
#include "opener/page_scripts.hpp"

namespace quendal::app {
namespace {

// A failed build is recorded here with its message and comes back as null, so each caller asserts
// the pointer before reading through it. The check is EXPECT because ASSERT returns without a
// value, which does not compile in a function that has to return one.
std::shared_ptr<const CompiledContext> context() {
  auto built = build_compiled_context(web::AssetTable::embedded());
  EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
  return built.ok() ? *built : nullptr;
}

TEST(StartPage, ClassifiesByScheme) {
  // The numbers must follow the order of the alternatives in StartPage, because a case is compared
  // with page.index(): External is 0, App is 1 and Custom is 2.
  enum Kind { External, App, Custom };
  const struct {
    const char* text;
    Kind kind;
  } cases[] = {
      {"https://erp.example/login", External},
      {"http://127.0.0.1:8080/", External},
      {"HTTPS://erp.example/", External},
      {"quendal://localhost/index.html", Custom},
      {"about:blank", Custom},
      {"file:///etc/hosts", Custom},
      {"index.html", App},
      {"/pages/start.html", App},
      {"", App},
  };
  // The scheme is matched without regard to case, so HTTPS: is External like https:. A scheme
  // other than http or https gives Custom, as about: and file: show. Text without a scheme is an
  // app path and is kept as written, leading slash included.
  for (const auto& c : cases) {
    const StartPage page = classify_start_page(c.text);
    EXPECT_EQ(page.index(), static_cast<std::size_t>(c.kind)) << c.text;
    if (const auto* app = std::get_if<AppPage>(&page)) {
      EXPECT_EQ(app->path, c.text);
    }
  }
  const auto fallback = default_start_page();
  ASSERT_TRUE(std::holds_alternative<AppPage>(fallback));
  EXPECT_EQ(std::get<AppPage>(fallback).path, "index.html");
  EXPECT_TRUE(std::holds_alternative<AppPage>(WindowSettings{}.url));
}

// The version splits at the first hyphen after the core, so 1.2.3-rc-1+build.0042 has the
// pre-release rc-1. Leading zeros are refused in the core and in a numeric pre-release part (01),
// but kept in build metadata (0042). The twenty-digit number exceeds 64 bits and must fail, not
// wrap around.
TEST(SemanticVersion, ParsesCoreAndOptionalParts) {
  const struct {
    const char* text;
    bool ok;
    SemanticVersion expected;
  } cases[] = {
      {"0.1.0", true, {0, 1, 0, "", ""}},
      {"12.345.6789", true, {12, 345, 6789, "", ""}},
      {"1.2.3-alpha.1", true, {1, 2, 3, "alpha.1", ""}},
      {"1.2.3-rc-1+build.0042", true, {1, 2, 3, "rc-1", "build.0042"}},
      {"1.2.3+sha.5114f85", true, {1, 2, 3, "", "sha.5114f85"}},
      {"1.2", false, {}},
      {"1.2.3.4", false, {}},
      {"01.2.3", false, {}},
      {"1.2.x", false, {}},
      {"1.2.-3", false, {}},
      {"1.2.3-", false, {}},
      {"1.2.3-alpha..1", false, {}},
      {"1.2.3-01", false, {}},
      {"1.2.3+", false, {}},
      {"1.2.3+b_1", false, {}},
      {"99999999999999999999.0.0", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    const auto parsed = SemanticVersion::parse(c.text);
    ASSERT_EQ(parsed.ok(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_NE(parsed.error().find(c.text), std::string::npos) << parsed.error();
      continue;
    }
    EXPECT_EQ(*parsed, c.expected) << c.text;
    // Writing a parsed version out again gives the input back character for character, so no part
    // is lost or normalised.
    EXPECT_EQ(parsed->to_string(), c.text);
  }
}

TEST(PackageKind, ReadsTheWholeMarker) {
  const struct {
    std::string marker;
    std::optional<PackageKind> kind;
    std::optional<std::string> bundle_type;  // what the app facility answers for it
  } cases[] = {
      {"__BRIDGE_PACKAGE_KIND___DEB", PackageKind::Deb, "deb"},
      {"__BRIDGE_PACKAGE_KIND___RPM", PackageKind::Rpm, "rpm"},
      {"__BRIDGE_PACKAGE_KIND___APP", PackageKind::AppImage, "appimage"},
      {"__BRIDGE_PACKAGE_KIND___MSI", PackageKind::Msi, "msi"},
      {"__BRIDGE_PACKAGE_KIND___NSS", PackageKind::Nsis, "nsis"},
      {"__BRIDGE_PACKAGE_KIND___EXE", std::nullopt, std::nullopt},
      {"__BRIDGE_PACKAGE_KIND___app", std::nullopt, std::nullopt},
      {"__BRIDGE_PACKAGE_KIND___DEBX", std::nullopt, std::nullopt},
      {"__BRIDGE_PACKAGE_KIND___DE", std::nullopt, std::nullopt},
      {"__OTHER__PACKAGE_KIND___DEB", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  // A marker counts when it is the exact prefix and a known three-letter code with nothing after
  // it: DEBX is too long, DE too short, and app differs in case. An unknown marker passes through
  // bundle_type_name as an empty optional.
  for (const auto& c : cases) {
    EXPECT_EQ(read_package_kind(c.marker), c.kind) << c.marker;
    EXPECT_EQ(bundle_type_name(read_package_kind(c.marker)), c.bundle_type) << c.marker;
  }

  EXPECT_EQ(package_kind_marker(), "__BRIDGE_PACKAGE_KIND___APP");
  EXPECT_EQ(current_package_kind(), PackageKind::AppImage);
}

TEST(CompiledContext, MainWindowValues) {
  const auto built = context();
  ASSERT_TRUE(built);
  const AppSettings& settings = built->settings;
  ASSERT_EQ(settings.windows.size(), 1u);
  const WindowSettings& main = settings.windows.front();
  // Compared by address: the lookup by label hands out the element of the vector and not a copy.
  EXPECT_EQ(settings.window("main"), &main);

  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Quendal ERP");
  EXPECT_TRUE(main.create);
  const auto* start = std::get_if<ExternalPage>(&main.url);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->url.scheme, "https");
  EXPECT_EQ(start->url.path, "/login");
  EXPECT_EQ(erp_login_url_text(), "https://" + std::string(build::kErpHost) + "/login");
  EXPECT_EQ(start->url.text, base::Url::parse(erp_login_url_text())->text);
  EXPECT_TRUE(start->url.query.empty());
  EXPECT_TRUE(start->url.fragment.empty());

  EXPECT_EQ(main.width, 1280.0);
  EXPECT_EQ(main.height, 800.0);
  EXPECT_EQ(main.min_width, 900.0);
  EXPECT_EQ(main.min_height, 600.0);
  EXPECT_FALSE(main.max_width || main.max_height || main.x || main.y || main.prevent_overflow);

  const struct {
    const char* name;
    bool actual;
    bool expected;
  } flags[] = {
      {"dragDropEnabled", main.drag_drop_enabled, true},
      {"center", main.center, false},
      {"resizable", main.resizable, true},
      {"maximizable", main.maximizable, true},
      {"minimizable", main.minimizable, true},
      {"closable", main.closable, true},
      {"fullscreen", main.fullscreen, false},
      {"focus", main.focus, true},
      {"focusable", main.focusable, true},
      {"transparent", main.transparent, false},
      {"maximized", main.maximized, false},
      {"visible", main.visible, true},
      {"decorations", main.decorations, true},
      {"alwaysOnBottom", main.always_on_bottom, false},
      {"alwaysOnTop", main.always_on_top, false},
      {"visibleOnAllWorkspaces", main.visible_on_all_workspaces, false},
      {"skipTaskbar", main.skip_taskbar, false},
      {"incognito", main.incognito, false},
      {"zoomHotkeysEnabled", main.zoom_hotkeys_enabled, false},
      {"javascriptDisabled", main.javascript_disabled, false},
      {"shadow (other platforms)", main.other_platforms.shadow, true},
      {"general autofill (other platforms)", main.other_platforms.general_autofill, true},
  };
  for (const auto& flag : flags) EXPECT_EQ(flag.actual, flag.expected) << flag.name;
  EXPECT_FALSE(main.user_agent || main.theme || main.parent || main.proxy_url || main.devtools ||
               main.background_colour || main.data_directory);
}

TEST(CompiledContext, IdentitySecurityAndBundle) {
  const auto built = context();
  ASSERT_TRUE(built);
  const AppSettings& settings = built->settings;
  EXPECT_EQ(settings.product_name, "Quendal");
  EXPECT_EQ(settings.version, "0.1.0");
  EXPECT_EQ(settings.identifier, "com.quendal.erp");
  EXPECT_FALSE(settings.main_executable_name || settings.schema || settings.tray_icon);
  EXPECT_TRUE(settings.global_script_object);
  EXPECT_FALSE(settings.gtk_application_id_from_identifier);
  EXPECT_EQ(settings.plugin_settings("opener"), nullptr);
  EXPECT_TRUE(settings.plugins.empty());

  const SecuritySettings& security = settings.security;
  EXPECT_FALSE(security.content_security_policy || security.development_content_security_policy ||
               security.response_headers);
  EXPECT_FALSE(security.freeze_prototypes);
  // std::get throws when the variant holds its other alternative, so this checks the kind of
  // setting as well as its value.
  EXPECT_EQ(std::get<bool>(security.disable_asset_csp_modification), false);
  EXPECT_FALSE(security.asset_protocol.enable);
  EXPECT_TRUE(std::get<std::vector<std::string>>(security.asset_protocol.scope.paths).empty());
  EXPECT_EQ(security.pattern.name(), "brownfield");
  EXPECT_TRUE(security.capabilities.empty());

  EXPECT_TRUE(settings.build.frontend_is_directory());
  EXPECT_EQ(std::get<FrontendDirectory>(*settings.build.frontend_source).path, "../src");
  EXPECT_FALSE(settings.build.dev_server_url || settings.build.runner);
  EXPECT_FALSE(settings.build.remove_unused_commands);

  EXPECT_TRUE(settings.bundle.active);
  EXPECT_TRUE(settings.bundle.targets_every_kind());
  EXPECT_EQ(settings.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                             "icons/128x128@2x.png", "icons/icon.icns",
                                                             "icons/icon.ico"}));
  for (const auto& icon : settings.bundle.icons) {
    EXPECT_TRUE(std::ifstream(std::string(QUENDAL_SOURCE_DIR) + "/native/" + icon).good()) << icon;
  }

  const PackageInfo& package = built->package_info;
  EXPECT_EQ(package.name, "Quendal");
  EXPECT_EQ(package.version, (SemanticVersion{0, 1, 0, "", ""}));
  EXPECT_EQ(package.version.to_string(), "0.1.0");
  EXPECT_EQ(package.authors, "Quendal");
  EXPECT_EQ(package.description, "Quendal ERP Desktop Client");
  EXPECT_EQ(package.executable_name, "quendal");

  EXPECT_EQ(built->erp_host, build::kErpHost);
  EXPECT_EQ(built->erp_certificate_pem, build::kErpCertificatePem);
}

TEST(CompiledContext, BorrowsIconAndScriptsInPlace) {
  const auto built = context();
  ASSERT_TRUE(built);
  EXPECT_FALSE(built->app_icon);
  ASSERT_TRUE(built->default_window_icon);
  EXPECT_EQ(built->default_window_icon->width, 32u);
  EXPECT_EQ(built->default_window_icon->height, 32u);
  EXPECT_EQ(built->default_window_icon->rgba.size(), 4096u);
  EXPECT_EQ(built->default_window_icon->rgba.data(), default_icon_pixels().data());

  ASSERT_TRUE(built->global_api_scripts);
  const auto& scripts = *built->global_api_scripts;
  ASSERT_EQ(scripts.size(), 2u);
  // The order is fixed: the global API script first, the opener's second. Equal data pointers show
  // that the views refer to the original text.
  EXPECT_EQ(scripts[0].data(), global_api_script().data());
  EXPECT_EQ(scripts[1].data(), scripts::opener_api.data());
  EXPECT_FALSE(scripts[0].empty());
  EXPECT_FALSE(scripts[1].empty());

  EXPECT_EQ(built->assets.entries().data(), web::AssetTable::embedded().entries().data());
}

// The window icon constant and native/icons/32x32.png come from one drawing. The PNG is written
// with stored deflate blocks, so its pixels can be read here without a decompressor.
std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  // Each char goes through uint8_t first: where char is signed, 0x89 would otherwise widen to
  // 0xFFFFFF89 and spoil the higher bytes. The caller must have four bytes at that position. Bytes
  // 00 00 00 20 give 32.
  return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

TEST(DefaultIcon, EqualsThePixelsOfThe32PixelPng) {
  std::ifstream in(std::string(QUENDAL_SOURCE_DIR) + "/native/icons/32x32.png", std::ios::binary);
  const std::string png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(png.size(), 8u);
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");

  std::string zlib_stream;
  // A PNG chunk is four bytes of length, four of kind, the data and a four-byte CRC, hence the
  // step of 12 + length. After the 8-byte signature, an IHDR with 13 data bytes puts the next
  // chunk at 33. The CRC is not checked.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = big_endian(png, at);
    const std::string kind = png.substr(at + 4, 4);
    const std::string data = png.substr(at + 8, length);
    if (kind == "IHDR") {
      EXPECT_EQ(big_endian(data, 0), 32u);
      EXPECT_EQ(big_endian(data, 4), 32u);
      // The explicit count of 5 is needed because the literal holds zero bytes, at the first of
      // which a plain C string would end.
      EXPECT_EQ(data.substr(8, 5), std::string("\x08\x06\x00\x00\x00", 5));  // 8-bit RGBA, no interlace
    }
    // One zlib stream may be spread over several IDAT chunks, so they are joined before the blocks
    // are read.
    if (kind == "IDAT") zlib_stream += data;
    at += 12 + length;
  }

  // zlib header, then stored blocks: BFINAL/BTYPE byte, LEN, NLEN (little endian), LEN bytes.
  std::string filtered;
  std::size_t at = 2;
  bool final_block = false;
  while (!final_block) {
    ASSERT_LE(at + 5, zlib_stream.size());
    const auto header = std::uint8_t(zlib_stream[at]);
    ASSERT_EQ(header >> 1, 0) << "not a stored block";
    final_block = (header & 1) != 0;
    // LEN is stored low byte first: 20 10 reads as 0x1020, which is 4128. NLEN is skipped
    // unchecked, so the block's data begins five bytes after its header position.
    const std::size_t length = std::uint8_t(zlib_stream[at + 1]) | (std::uint8_t(zlib_stream[at + 2]) << 8);
    filtered += zlib_stream.substr(at + 5, length);
    at += 5 + length;
  }

  const auto pixels = default_icon_pixels();
  // Each row is one filter byte and 128 bytes of pixels, 129 in all, so 32 rows make 4128.
  ASSERT_EQ(filtered.size(), 32u * (1 + 32 * 4));
  for (std::size_t row = 0; row < 32; ++row) {
    const std::size_t start = row * (1 + 32 * 4);
    // Filter 0 stores the bytes as they are. Any other filter stores differences, and the
    // comparison below would then not be of pixels.
    ASSERT_EQ(filtered[start], '\0') << "row " << row << " uses a PNG filter";
    EXPECT_EQ(std::memcmp(filtered.data() + start + 1, pixels.data() + row * 32 * 4, 32 * 4), 0) << "row " << row;
  }
  // Offset 2115 is the alpha byte of row 16, column 16: 16 rows of 128 bytes, 16 pixels of 4, and
  // 3 to reach alpha.
  EXPECT_NE(pixels[16 * 128 + 16 * 4 + 3], 0) << "the centre of the icon is opaque";
  EXPECT_EQ(pixels[3], 0) << "the rounded corner is transparent";
}

}  // namespace
}  // namespace quendal::app
