/*
 * Turns the constants of this build into one immutable, shared configuration record, and reports a
 * constant that does not parse as a Failure instead of a half-filled record.
 * build_compiled_context drives the work: main_window composes the login URL, classifies it and
 * checks it, then SemanticVersion::parse checks the version text, and only when both succeed are
 * the pieces moved into the context. The version parser rests on small helpers that split text
 * into borrowed views and name the first fault they meet. The lookup members of AppSettings return
 * pointers into the record itself, so those pointers are valid only while the record lives.
 */
#include "app/config.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "app/default_icon.hpp"
#include "app/global_api.hpp"
#include "build_settings.hpp"
#include "opener/page_scripts.hpp"

namespace quendal::app {
namespace {

// --- The configuration's error texts ---------------------------------------------------------
// Both can only come from a constant of this build, so they are phrased for its developer.

Failure invalid_start_url(std::string_view text, std::string_view reason) {
  return Failure{"invalid start URL \"" + std::string(text) + "\": " + std::string(reason)};
}

Failure invalid_version(std::string_view text, std::string_view reason) {
  return Failure{"invalid semantic version \"" + std::string(text) + "\": " + std::string(reason)};
}

// --- Semantic-version pieces -----------------------------------------------------------------

bool is_identifier_character(char c) {
  // Plain range checks keep the answer independent of the locale. The dot is not accepted because
  // split has already removed it, and a '+' left inside build metadata fails here.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The explicit empty check matters because all_of is true for an empty range.
bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty pieces are kept, so "1..3" gives "1", "" and "3", and an empty text gives one empty piece;
// the result therefore has at least one element. The views point into the caller's text, which
// must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A number of the version core, or a numeric pre-release identifier: digits, no leading zero.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars reports an error above 18446744073709551615, so an oversized number is refused
  // rather than wrapped.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Checks a dot-separated identifier list; returns the reason it is malformed, or nothing.
std::optional<std::string_view> identifier_list_fault(std::string_view list, bool numbers_are_strict) {
  // A list that is empty after its '-' or '+', as in "1.0.0-", arrives as one empty piece and is
  // refused here. The returned reasons are string literals, so they stay valid after the list is
  // gone.
  for (const auto identifier : split(list, '.')) {
    if (identifier.empty()) return "empty identifier";
    if (!std::all_of(identifier.begin(), identifier.end(), is_identifier_character)) return "invalid character";
    // Pre-release lists are strict and build metadata is not: "rc.01" fails after '-' but passes
    // after '+'. A lone "0" and the mixed "01a" pass in both.
    if (numbers_are_strict && is_digits(identifier) && identifier.size() > 1 && identifier.front() == '0')
      return "numeric identifier with a leading zero";
  }
  return std::nullopt;
}

// --- The window record of `main` -------------------------------------------------------------

Result<WindowSettings> main_window() {
  WindowSettings window;
  window.label = std::string(kMainWindowLabel);
  const std::string url_text = erp_login_url_text();
  auto page = classify_start_page(url_text);
  // The pointer refers into page, so both checks have to finish before page is moved into the
  // window record.
  const auto* external = std::get_if<ExternalPage>(&page);
  // Text that does not parse as a URL comes back as an AppPage, so without this check a malformed
  // host would be treated as a path inside the app.
  if (external == nullptr) return invalid_start_url(url_text, "not an absolute https URL");
  if (!external->url.has_host) return invalid_start_url(url_text, "no host");
  window.url = std::move(page);
  window.title = std::string(kMainWindowTitle);
  window.create = true;
  window.width = 1280;
  window.height = 800;
  window.min_width = 900;
  window.min_height = 600;
  window.drag_drop_enabled = true;
  window.center = false;
  window.resizable = window.maximizable = window.minimizable = window.closable = true;
  window.focus = window.focusable = true;
  window.visible = true;
  window.decorations = true;
  window.incognito = false;
  window.zoom_hotkeys_enabled = false;
  window.javascript_disabled = false;
  return window;
}

BundleSettings bundle_settings() {
  BundleSettings bundle;
  bundle.active = true;
  bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"};
  return bundle;
}

}  // namespace

std::string erp_login_url_text() { return "https://" + std::string(build::kErpHost) + std::string(kErpLoginPath); }

// --- SemanticVersion -------------------------------------------------------------------------

Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  SemanticVersion version;
  std::string_view rest = text;
  // The '+' is cut off first because build metadata may itself contain '-': "1.2.3+a-b" has build
  // "a-b" and no pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    if (const auto fault = identifier_list_fault(version.build, false)) return invalid_version(text, *fault);
    rest = rest.substr(0, plus);
  }
  // Only the first '-' separates, so "1.2.3-rc-1" keeps "rc-1" as its pre-release.
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(rest.substr(dash + 1));
    if (const auto fault = identifier_list_fault(version.pre_release, true)) return invalid_version(text, *fault);
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3) return invalid_version(text, "expected major.minor.patch");
  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto number = parse_number(core[i]);
    if (!number) return invalid_version(text, "invalid number \"" + std::string(core[i]) + "\"");
    *fields[i] = *number;
  }
  return version;
}

// Gives back exactly the text that parse accepted, since leading zeros and empty lists never get
// through it.
std::string SemanticVersion::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

// --- StartPage -------------------------------------------------------------------------------

StartPage classify_start_page(std::string_view text) {
  // The host is not checked here; main_window does that for the login page.
  auto url = base::Url::parse(text);
  if (!url) return AppPage{std::string(text)};
  if (url->scheme == "https" || url->scheme == "http") return ExternalPage{std::move(*url)};
  return CustomProtocolPage{std::move(*url)};
}

StartPage default_start_page() { return AppPage{"index.html"}; }

// --- Records ---------------------------------------------------------------------------------

bool BuildSettings::frontend_is_directory() const {
  // An unset source also answers false, and testing it first keeps the dereference valid.
  return frontend_source && std::holds_alternative<FrontendDirectory>(*frontend_source);
}

const nlohmann::json* AppSettings::plugin_settings(std::string_view name) const {
  // The map compares std::string keys only, so the view has to be copied into a string for the
  // lookup.
  const auto found = plugins.find(std::string(name));
  return found == plugins.end() ? nullptr : &found->second;
}

// If labels repeat, the first window wins. The pointer goes stale if the windows vector grows.
const WindowSettings* AppSettings::window(std::string_view label) const {
  const auto found =
      std::find_if(windows.begin(), windows.end(), [&](const WindowSettings& w) { return w.label == label; });
  return found == windows.end() ? nullptr : &*found;
}

// --- build_compiled_context ------------------------------------------------------------------

Result<std::shared_ptr<const CompiledContext>> build_compiled_context(web::AssetTable assets) {
  AppSettings settings;
  settings.product_name = std::string(kProductName);
  settings.version = std::string(kVersionText);
  settings.identifier = std::string(kIdentifier);

  auto window = main_window();
  if (!window) return window.failure();
  settings.windows.push_back(std::move(*window));

  settings.security = SecuritySettings{};
  settings.build.frontend_source = FrontendDirectory{"../src"};
  settings.bundle = bundle_settings();
  settings.plugins = {};
  settings.tray_icon = std::nullopt;
  settings.global_script_object = true;
  settings.gtk_application_id_from_identifier = false;

  // The same constant also fills settings.version as plain text, so the two records agree.
  auto version = SemanticVersion::parse(kVersionText);
  if (!version) return version.failure();
  // The fields are matched by position and four of them are strings, so a swapped pair would still
  // compile; keep the order of PackageInfo.
  PackageInfo package_info{std::string(kProductName), std::move(*version), std::string(kAuthors),
                           std::string(kDescription), std::string(kExecutableName)};

  // The page-side API behind the global script object: the core API first, then the opener's.
  std::optional<std::vector<std::string_view>> global_api;
  // With the flag off the optional stays unset, which readers can tell apart from an empty list.
  // The vector holds views, not copies of the scripts.
  if (settings.global_script_object) global_api = std::vector{global_api_script(), scripts::opener_api};

  // Aggregate initialisation evaluates left to right and builds the command authority in place, so
  // the tables are resolved after the package record and are never copied or moved.
  return std::shared_ptr<const CompiledContext>(new CompiledContext{
      .settings = std::move(settings),
      .assets = assets,
      .package_info = std::move(package_info),
      .command_authority = bridge::build_command_authority(),
      .app_icon = std::nullopt,
      .default_window_icon = WindowIcon{default_icon_pixels(), kDefaultIconWidth, kDefaultIconHeight},
      .global_api_scripts = std::move(global_api),
      .erp_host = build::kErpHost,
      .erp_certificate_pem = build::kErpCertificatePem,
  });
}

}  // namespace quendal::app
