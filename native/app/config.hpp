#pragma once
// The compiled-in configuration. Every setting is fixed when the program is built; the record is
// built once at start-up (on the context-build thread), shared by reference counting and only read
// afterwards, from any thread, without locks.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/authority.hpp"
#include "base/names.hpp"
#include "base/result.hpp"
#include "base/url.hpp"
#include "base/version.hpp"
#include "web/asset_table.hpp"

namespace quendal::app {

// --- Product identity ------------------------------------------------------------------------

inline constexpr std::string_view kProductName = "Quendal";
inline constexpr std::string_view kVersionText = base::version::kText;  // project(VERSION) in CMakeLists.txt
inline constexpr std::string_view kIdentifier = base::names::kAppIdentifier;
inline constexpr std::string_view kDescription = "Quendal ERP Desktop Client";
inline constexpr std::string_view kAuthors = "Quendal";
inline constexpr std::string_view kExecutableName = "quendal";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "Quendal ERP";
inline constexpr std::string_view kErpLoginPath = "/login";

// "https://" + the ERP host this build was configured for + "/login".
std::string erp_login_url_text();

// --- Semantic version ----------------------------------------------------------------------

// major.minor.patch, optionally followed by "-" pre-release and "+" build metadata, each a
// dot-separated list of [0-9A-Za-z-] identifiers; numbers carry no leading zero.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  static Result<SemanticVersion> parse(std::string_view text);
  std::string to_string() const;

  bool operator==(const SemanticVersion&) const = default;
};

// --- Start page ------------------------------------------------------------------------------

// An absolute "http" or "https" URL, loaded straight from the network.
struct ExternalPage {
  base::Url url;
};
// A path inside the app scheme's content, resolved against the app origin.
struct AppPage {
  std::string path;
};
// An absolute URL of any other scheme, loaded unchanged.
struct CustomProtocolPage {
  base::Url url;
};

using StartPage = std::variant<ExternalPage, AppPage, CustomProtocolPage>;

// Classifies a start page given as text by its scheme; text that is not an absolute URL is an app
// page.
StartPage classify_start_page(std::string_view text);
// The start page of a window record that names none: the app page "index.html".
StartPage default_start_page();

// --- Window ----------------------------------------------------------------------------------

enum class Theme { Light, Dark };

struct Size {
  double width = 0;
  double height = 0;
};

// Keep the window inside the monitor's work area, optionally with a margin.
using PreventOverflow = std::variant<bool, Size>;

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
};

// Settings that only other desktop and mobile platforms honour; carried with neutral values so that
// the record is complete, and never read on this platform.
struct OtherPlatformWindowSettings {
  enum class TitleBarStyle { Visible, Transparent, Overlay };
  enum class ScrollBarStyle { Default, FluentOverlay };

  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<Size> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> window_class_name;
  bool content_protected = false;
  bool shadow = true;
  std::optional<nlohmann::json> window_effects;
  std::optional<std::string> additional_engine_arguments;
  bool engine_extensions_enabled = false;
  bool app_scheme_over_https = false;
  std::optional<std::string> background_throttling;
  bool link_preview = true;
  bool input_accessory_view = false;
  std::optional<std::string> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill = true;
};

// One window and its web view. Numbers are logical pixels. Kept complete because the compiled-in
// configuration carries every field; the shell reads only those copied into shell::WindowOptions.
struct WindowSettings {
  std::string label;
  bool create = true;
  StartPage url = default_start_page();
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  std::optional<Theme> theme;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<base::Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  std::optional<bool> devtools;
  std::optional<Colour> background_colour;
  bool javascript_disabled = false;
  std::optional<std::string> data_directory;
  OtherPlatformWindowSettings other_platforms;
};

// --- Security --------------------------------------------------------------------------------

// One policy text, or a map from directive name to its sources.
using ContentSecurityPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

struct AssetProtocolScope {
  struct AllowDeny {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
  };
  // A plain list of allowed paths, or allow and deny lists.
  std::variant<std::vector<std::string>, AllowDeny> paths;
};

struct AssetProtocolSettings {
  bool enable = false;
  AssetProtocolScope scope;
};

// How pages talk to the native side: directly (the default pattern), or through an isolation frame
// served from a directory.
struct PagePattern {
  std::optional<std::string> isolation_directory;

  bool isolated() const { return isolation_directory.has_value(); }
  // The name the initialisation script hands to pages.
  std::string_view name() const { return isolated() ? "isolation" : "brownfield"; }
};

struct SecuritySettings {
  std::optional<ContentSecurityPolicy> content_security_policy;
  std::optional<ContentSecurityPolicy> development_content_security_policy;
  bool freeze_prototypes = false;
  // Either one switch for every directive, or the directive names to leave unmodified.
  std::variant<bool, std::vector<std::string>> disable_asset_csp_modification = false;
  AssetProtocolSettings asset_protocol;
  PagePattern pattern;
  // Inline capabilities (JSON objects) or references to them by identifier (JSON strings).
  std::vector<nlohmann::json> capabilities;
  std::optional<std::map<std::string, std::string>> response_headers;
};

// --- Build and bundle ------------------------------------------------------------------------

struct FrontendDirectory {
  std::string path;
};
struct FrontendFiles {
  std::vector<std::string> paths;
};
// Where the frontend comes from: a URL, a directory, or a list of files.
using FrontendSource = std::variant<base::Url, FrontendDirectory, FrontendFiles>;

// Used when the program is built; carried for completeness.
struct BuildSettings {
  std::optional<FrontendSource> frontend_source;
  std::optional<base::Url> dev_server_url;
  std::optional<std::string> runner;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::vector<std::string>> features;
  std::vector<std::string> additional_watch_folders;
  bool remove_unused_commands = false;

  bool frontend_is_directory() const;
};

// A Linux package format's options; unset means the packaging tool's default.
struct LinuxPackageSettings {
  std::vector<std::string> depends;
  std::map<std::string, std::string> files;
  std::optional<std::string> desktop_template;
};

// The installable package. Nothing in the running program reads these.
struct BundleSettings {
  bool active = true;
  // Empty means every package target kind.
  std::vector<std::string> targets;
  std::vector<std::string> icons;
  std::optional<std::string> publisher;
  std::optional<std::string> homepage;
  std::optional<std::string> copyright;
  std::optional<std::string> category;
  std::optional<std::string> license;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::optional<std::vector<std::string>> resources;
  std::optional<std::vector<nlohmann::json>> file_associations;
  std::optional<std::vector<std::string>> external_binaries;
  LinuxPackageSettings deb;
  LinuxPackageSettings rpm;
  LinuxPackageSettings appimage;
  // Windows, macOS, iOS and Android: the packaging tool's defaults, without effect here.
  nlohmann::json other_platforms = nlohmann::json::object();

  bool targets_every_kind() const { return targets.empty(); }
};

struct TrayIconSettings {
  std::string icon_path;
  std::optional<std::string> tooltip;
};

// --- Application -----------------------------------------------------------------------------

struct AppSettings {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> main_executable_name;
  std::optional<std::string> schema;

  std::vector<WindowSettings> windows;
  SecuritySettings security;
  std::optional<TrayIconSettings> tray_icon;
  bool global_script_object = false;
  bool gtk_application_id_from_identifier = false;

  BuildSettings build;
  BundleSettings bundle;
  std::map<std::string, nlohmann::json> plugins;

  // The settings of one plugin, or nothing when the map has no entry for it.
  const nlohmann::json* plugin_settings(std::string_view name) const;
  const WindowSettings* window(std::string_view label) const;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string executable_name;
};

// --- The bundle ------------------------------------------------------------------------------

struct WindowIcon {
  std::span<const std::uint8_t> rgba;  // borrowed from constant data
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct CompiledContext {
  AppSettings settings;
  web::AssetTable assets;
  PackageInfo package_info;
  bridge::CommandAuthority command_authority;
  std::optional<std::span<const std::uint8_t>> app_icon;
  std::optional<WindowIcon> default_window_icon;
  // Present only when the global-script flag is on.
  std::optional<std::vector<std::string_view>> global_api_scripts;
  // Deployment settings of this build: the ERP host (optionally host:port) and the PEM text of a
  // certificate to trust for that host only (empty for the system's trust alone).
  std::string_view erp_host;
  std::string_view erp_certificate_pem;
};

// Builds the bundle from the constants of this build. Fails only when a constant does not parse
// (the start URL or the version), which is a defect of the build.
Result<std::shared_ptr<const CompiledContext>> build_compiled_context(web::AssetTable assets);

}  // namespace quendal::app
