/*
 * Builds one WebKit context per data directory and hands it out by raw pointer while a map keeps
 * ownership. A request first finds or makes the context, then registers whatever schemes its
 * record lacks, so that second step also runs for contexts made earlier. Making one sets cookie
 * storage, certificate trust and automation before the pointer is returned and a page can load.
 * The parsed certificate and the automation flag are shared by all contexts, and web view creation
 * reads both, so it has to call context_for first.
 */
#include "gtk/web_contexts.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include "base/names.hpp"
#include "base/task_runtime.hpp"
#include "base/version.hpp"
#include "bridge/wire_names.hpp"
#include "gtk/downloads.hpp"
#include "gtk/guard.hpp"
#include "gtk/sandbox.hpp"
#include "gtk/holders.hpp"
#include "shell/engine_rules.hpp"
#include "shell/private_data.hpp"
#include "shell/spelling.hpp"
#include "web/app_scheme.hpp"

namespace quendal::gtk {

void start_tls_backend_load(const shell::ShellConfig& config) {
  if (config.trusted_certificate_pem.empty()) return;
  // The result is dropped on purpose: GIO keeps the backend as a process-wide singleton behind a
  // lock, so a parse that arrives early waits for this load instead of starting another.
  base::spawn_task([] { g_tls_backend_get_default(); });
}

Result<WebKitWebContext*> WebContexts::context_for(const std::optional<std::string>& data_directory,
                                                   const std::string& window_origin) {
  auto context = make_context(data_directory);
  if (!context) return context;
  // The record exists by now because make_context succeeded; after a failure this index would
  // leave an empty record that later calls take for a finished context.
  register_schemes(contexts_[data_directory], window_origin);
  return context;
}

Result<WebKitWebContext*> WebContexts::make_context(const std::optional<std::string>& data_directory) {
  // A missing directory is a key like any other, so all views without one share a single context.
  if (auto found = contexts_.find(data_directory); found != contexts_.end()) return found->second.context.get();

  // Without a directory the lone nullptr just ends an empty property list: WebKit then uses its
  // default directories, which is not the same as an ephemeral manager.
  auto manager = base::g_object_ptr<WebKitWebsiteDataManager>::adopt(
      data_directory ? webkit_website_data_manager_new("base-data-directory", data_directory->c_str(),
                                                       "base-cache-directory", data_directory->c_str(), nullptr)
                     : webkit_website_data_manager_new(nullptr));
  auto context = base::g_object_ptr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  confine_web_content(context.get());
  // Without this call WebKit holds cookies in memory only. WebViews::create prepares the cookie
  // file before it asks for the context, and that order must stay.
  if (data_directory) {
    const std::string cookies = shell::cookie_file_path(*data_directory);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  }

  auto pinned = parse_pinned_certificate();
  // Nothing has entered the map yet, so the holders free the half-made context, and the next call
  // starts over with first_context_ unchanged.
  if (!pinned) return pinned.failure();
  if (*pinned) {
    // Trust exactly this certificate for the ERP host, before the first load; the system's trust
    // still applies to every other host.
    webkit_web_context_allow_tls_certificate_for_host(context.get(), *pinned, config_.trusted_certificate_host.c_str());
  }

  const char* switch_value = std::getenv(std::string(base::names::kAutomationVariable).c_str());
  // An unset variable becomes nullopt, which stays distinct from one set to an empty text.
  if (shell::automation_allowed(switch_value ? std::optional<std::string_view>(switch_value) : std::nullopt,
                                first_context_)) {
    allow_automation(context.get());
  }
  first_context_ = false;
  auto downloads = watch_downloads(context.get(), data_directory, notice_place_of_);
  auto session_cookies = SessionCookies::watch(context.get());
  // The checker loads its dictionaries as it is given its languages: that waits until the first
  // page is on its way.
  g_idle_add_full(G_PRIORITY_LOW, on_spelling_idle, g_object_ref(context.get()), g_object_unref);

  // Before the first web process starts: it is told the answers the user gave in earlier runs.
  auto answers = std::make_unique<NotificationAnswers>(data_directory);
  answers->attach(context.get());

  // The record is entered only after the last step that can return a failure. The local context is
  // moved from here, so the answer must come from the record.
  auto& record = contexts_[data_directory];
  record.context = std::move(context);
  record.downloads = std::move(downloads);
  record.session_cookies = std::move(session_cookies);
  record.notification_answers = std::move(answers);
  return record.context.get();
}

// Text fields are spell-checked in the user's languages, and the engine's context menu offers
// the checker's suggestions.
gboolean WebContexts::on_spelling_idle(gpointer context) {
  guarded("the spelling languages", [&] {
    std::vector<std::string> names;
    for (const char* const* name = g_get_language_names(); name && *name; ++name) names.emplace_back(*name);
    const auto languages = shell::spelling_languages(names);
    std::vector<const char*> list;
    for (const auto& language : languages) list.push_back(language.c_str());
    // WebKit expects a null-terminated array. Its entries point into `languages`, which therefore
    // has to outlive the call below.
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_enabled(WEBKIT_WEB_CONTEXT(context), TRUE);
    webkit_web_context_set_spell_checking_languages(WEBKIT_WEB_CONTEXT(context), list.data());
  });
  // Ends the idle source after one run, which also releases the context reference taken when it
  // was queued.
  return G_SOURCE_REMOVE;
}

// Parsed on first use and kept: every context and every web view's recovery share it.
Result<GTlsCertificate*> WebContexts::parse_pinned_certificate() {
  // Success with a null pointer means that no certificate is pinned. A failed parse is not
  // remembered, so the next call tries again.
  if (pinned_certificate_ || config_.trusted_certificate_pem.empty()) return pinned_certificate_.get();
  base::g_error_holder error;
  pinned_certificate_ = base::g_object_ptr<GTlsCertificate>::adopt(
      g_tls_certificate_new_from_pem(config_.trusted_certificate_pem.c_str(), -1, error.out()));
  if (!pinned_certificate_) return Failure{std::string("the pinned ERP certificate is unreadable: ") + error.message()};
  return pinned_certificate_.get();
}

void WebContexts::allow_automation(WebKitWebContext* context) {
  // Never reset: web views created from now on are marked as controlled by automation, whichever
  // context they use.
  automation_ = true;
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
}

void WebContexts::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  guarded("WebContexts::on_automation_started", [&] {
    auto* contexts = static_cast<WebContexts*>(self);
    const auto info = application_info_ptr::adopt(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), contexts->config_.identity.name.c_str());
    webkit_application_info_set_version(info.get(), base::version::kMajor, base::version::kMinor, base::version::kPatch);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), contexts);
  });
}

// The driver's session works on the first web view; it never gets a new one.
WebKitWebView* WebContexts::on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
  return guarded("WebContexts::on_automation_create_web_view", [&]() -> WebKitWebView* {
    // May be null when there is no view to offer.
    return static_cast<WebContexts*>(self)->automation_view_();
  });
}

void WebContexts::register_schemes(ContextRecord& record, const std::string& window_origin) {
  if (!record.schemes.count(std::string(base::names::kAppScheme))) {
    // The handler outlives this call and its work runs on another thread, so it holds its own
    // copies of the assets and the origin. A later call with a different origin finds the scheme
    // present and changes nothing.
    register_scheme(record.context.get(), std::string(base::names::kAppScheme),
                    [assets = config_.assets, window_origin](base::SchemeRequest request, SchemeCompletion done) {
                      // Decoding runs on the task runtime; the completion returns to the main thread.
                      base::spawn_task([assets, window_origin, uri = std::move(request.uri), done = std::move(done)] {
                        done(web::serve_app_request(assets, window_origin, uri));
                      });
                    });
    record.schemes.insert(std::string(base::names::kAppScheme));
  }
  if (!record.schemes.count(std::string(bridge::wire::kIpcScheme))) {
    // Unlike the app scheme, the request is passed on directly, without a task; the captured
    // reference requires the IpcEntry to outlive the context.
    register_scheme(record.context.get(), std::string(bridge::wire::kIpcScheme),
                    [&ipc = ipc_](base::SchemeRequest request, SchemeCompletion done) {
                      ipc.handle_request(std::move(request), std::move(done));
                    });
    record.schemes.insert(std::string(bridge::wire::kIpcScheme));
  }
  for (const auto& protocol : plugin_schemes_) {
    // The set also holds the two built-in schemes, so a plugin cannot replace them. If two plugins
    // declare the same scheme, the first is registered and the second skipped.
    if (record.schemes.count(protocol.scheme)) continue;
    register_scheme(record.context.get(), protocol.scheme, protocol.handler);
    record.schemes.insert(protocol.scheme);
  }
}

}  // namespace quendal::gtk
