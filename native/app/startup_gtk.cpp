#include <filesystem>
#include <memory>

#include "app/config.hpp"
#include "app/context_thread.hpp"
#include "app/data_directory.hpp"
#include "app/environment.hpp"
#include "app/startup.hpp"
#include "app/greet.hpp"
#include "app/package_kind.hpp"
#include "bridge/invoke_key.hpp"
#include "opener/plugin.hpp"
#include "bridge/page_scripts_render.hpp"
#include "gtk/application.hpp"
#include "base/fatal.hpp"
#include "base/i18n.hpp"
#include "base/names.hpp"
#include "build_settings.hpp"

namespace quendal::app {
namespace {

std::string start_url_of(const StartPage& page) {
  if (const auto* external = std::get_if<ExternalPage>(&page)) return external->url.text;
  if (const auto* custom = std::get_if<CustomProtocolPage>(&page)) return custom->url.text;
  return std::string(base::names::kAppOrigin) + "/" + std::get<AppPage>(page).path;
}

shell::WindowOptions window_options_of(const WindowSettings& w) {
  shell::WindowOptions options;
  options.label = w.label;
  options.create = w.create;
  options.start_url = start_url_of(w.url);
  options.user_agent = w.user_agent;
  options.drag_drop_enabled = w.drag_drop_enabled;
  options.center = w.center;
  options.x = w.x;
  options.y = w.y;
  options.width = w.width;
  options.height = w.height;
  options.min_width = w.min_width;
  options.min_height = w.min_height;
  options.max_width = w.max_width;
  options.max_height = w.max_height;
  options.resizable = w.resizable;
  options.closable = w.closable;
  options.title = w.title;
  options.fullscreen = w.fullscreen;
  options.focus = w.focus;
  options.focusable = w.focusable;
  options.maximized = w.maximized;
  options.visible = w.visible;
  options.decorations = w.decorations;
  options.always_on_bottom = w.always_on_bottom;
  options.always_on_top = w.always_on_top;
  options.visible_on_all_workspaces = w.visible_on_all_workspaces;
  options.skip_taskbar = w.skip_taskbar;
  options.devtools = w.devtools.value_or(false);
  options.javascript_disabled = w.javascript_disabled;
  options.data_directory = w.data_directory;
  return options;
}

shell::ShellConfig shell_config_of(const CompiledContext& context, const EnvironmentSnapshot& environment) {
  const auto& settings = context.settings;
  shell::ShellConfig config;
  config.identifier = settings.identifier;
  config.gtk_application_id = settings.gtk_application_id_from_identifier;
  config.identity = {context.package_info.name, context.package_info.version.to_string(), settings.identifier,
                     context.package_info.version.to_string(), bundle_type_name(current_package_kind())};
  for (const auto& window : settings.windows) config.windows.push_back(window_options_of(window));
  if (context.default_window_icon) {
    config.default_icon = {context.default_window_icon->rgba, static_cast<int>(context.default_window_icon->width),
                           static_cast<int>(context.default_window_icon->height)};
  }
  if (context.global_api_scripts) config.global_api_scripts = *context.global_api_scripts;
  config.freeze_prototype = settings.security.freeze_prototypes;
  config.assets = context.assets;
  config.trusted_certificate_pem = std::string(context.erp_certificate_pem);
  if (const auto* main = settings.window(kMainWindowLabel)) {
    if (const auto* external = std::get_if<ExternalPage>(&main->url)) config.trusted_certificate_host = external->url.host;
  }
  config.environment_arguments = environment.arguments;
  config.default_data_directory = [] { return resolve_data_directory(EnvironmentView::of_process()); };
  return config;
}

}  // namespace

// The user's language for the window's own words, from the catalogues beside the executable
// or where they were installed. Before anything else, so that every text the window builds is
// looked up in it.
static void use_user_language() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  base::i18n::use_user_language(base::i18n::catalogue_directory(
      error ? std::string() : executable.string(), build::kLocaleDirectory, [](const std::string& path) {
        std::error_code unused;
        return std::filesystem::is_directory(path, unused);
      }));
}

void run() {
  use_user_language();

  // 1. The builder: the per-run invoke key and the transport script rendered with it.
  auto invoke_key = bridge::make_invoke_key();
  if (!invoke_key) base::fatal(invoke_key.error());
  gtk::AppParts parts;
  parts.invoke_key = *invoke_key;
  parts.transport_script = bridge::render_transport_script(parts.invoke_key);

  // 2. The opener plugin, then the program's own command handler.
  if (auto added = parts.plugins.add(opener::make_opener_plugin()); !added) base::fatal(added.error());
  parts.command_handler = handle_app_command;

  // 3. The compiled context, built on its own thread.
  const auto context = build_context_on_thread([] { return build_compiled_context(web::AssetTable::embedded()); });

  // 4. The application: GUI runtime, core facilities, managed state, plugins.
  const auto environment = take_environment_snapshot(process_command_line(), EnvironmentView::of_process());
  // The packaged-image variables stay in the snapshot; the shell writes no diagnostics (no log
  // sink), so nothing is checked against them.
  static gtk::Application application(
      shell_config_of(*context, environment), std::move(parts), context->command_authority,
      [context](std::string_view name) { return context->settings.plugin_settings(name); });

  // 5. The run loop; the process ends inside it.
  application.run();
}

}  // namespace quendal::app
