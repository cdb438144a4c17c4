/*
 * Serves the opener's three page commands as a bridge plugin. handle maps the command name to a
 * method and runs it in a task, which sends the method's result to the responder. The two open
 * commands first get a scope for the call's allow and deny lists, then read their arguments, check
 * the target against that scope and launch it. Revealing goes straight from the arguments to
 * reveal_items_in_dir. Tasks share the scope cache, which a mutex guards, and the setting stored
 * by initialize.
 */
#include "opener/plugin.hpp"

#include <map>
#include <mutex>

#include "bridge/args.hpp"
#include "bridge/errors.hpp"
#include "opener/errors.hpp"
#include "opener/reveal.hpp"
#include "opener/scope.hpp"
#include "opener/page_scripts.hpp"
#include "base/task_runtime.hpp"

namespace quendal::opener {
namespace {

using bridge::InvokeCall;
using bridge::InvokeReply;
using bridge::Responder;
using bridge::ScopeLists;
namespace args = bridge::args;

constexpr std::string_view kOpenUrl = "open_url";
constexpr std::string_view kOpenPath = "open_path";
constexpr std::string_view kRevealItemInDir = "reveal_item_in_dir";

// The program a launch uses: "inAppBrowser" asks for no particular program.
std::optional<std::string> program_to_launch(std::optional<std::string> program) {
  // An empty result makes launch use its default chain; any other name passes through unchanged.
  if (program && *program == "inAppBrowser") return std::nullopt;
  return program;
}

class OpenerPlugin final : public bridge::Plugin, public std::enable_shared_from_this<OpenerPlugin> {
 public:
  explicit OpenerPlugin(std::function<opener::LaunchEnvironment()> environment)
      : environment_(std::move(environment)) {}

  std::string_view name() const override { return kOpenerPluginName; }

  std::string initialization_script() const override { return std::string(scripts::opener_link_click); }

  // Missing settings, settings that are not an object, and an absent or null key all keep the
  // default of false. Only a present value of another type is an error.
  Result<void> initialize(const nlohmann::json* settings) override {
    if (!settings || !settings->is_object()) return {};
    const auto found = settings->find("requireLiteralLeadingDot");
    if (found == settings->end() || found->is_null()) return {};
    if (!found->is_boolean()) return Failure{bridge::errors::invalid_type(args::describe_found(*found), args::kBool)};
    require_literal_leading_dot_ = found->get<bool>();
    return {};
  }

  bool handle(std::string_view command, bridge::InvokeCall& call, const bridge::Responder& respond) override {
    // The method is picked before the task is made, so an unknown command returns false with the
    // call not yet moved and no reply sent.
    Result<void> (OpenerPlugin::*run)(const bridge::InvokeCall&) = nullptr;
    if (command == kOpenUrl) {
      run = &OpenerPlugin::open_url;
    } else if (command == kOpenPath) {
      run = &OpenerPlugin::open_path;
    } else if (command == kRevealItemInDir) {
      run = &OpenerPlugin::reveal_item_in_dir;
    } else {
      return false;
    }
    // Launching and D-Bus calls block, so they run on the task runtime; the task keeps the
    // plugin alive and takes the call over (the dispatcher is done with it once handle returns true).
    base::spawn_task([self = shared_from_this(), run, task_call = std::move(call), respond] {
      const Result<void> outcome = ((*self).*run)(task_call);
      // Success reaches the page as null, failure as the error text.
      respond(outcome ? bridge::InvokeReply::ok(nullptr) : bridge::InvokeReply::error_message(outcome.error()));
    });
    return true;
  }

 private:
  // The scope entries of a call converted into rules, once per distinct set of entries.
  std::shared_ptr<const Result<OpenerScope>> scope_for(const bridge::ScopeLists& lists) {
    // The text of both lists is the key, so a difference in either one leads to a separate scope.
    const std::string key = bridge::to_json_text(nlohmann::json{lists.allow, lists.deny});
    // Held during the conversion too, so two tasks arriving with the same new lists build the
    // scope once.
    std::lock_guard lock(scopes_mutex_);
    // A new key starts with a null pointer, which marks the scope as not yet built.
    auto& scope = scopes_[key];
    if (!scope) {
      // The whole Result is stored, so lists that fail to convert give the same error again
      // without a second attempt. The base directories are those found at the first conversion;
      // later changes to the environment do not reach a stored scope.
      scope = std::make_shared<const Result<OpenerScope>>(
          OpenerScope::from_lists(lists, opener::BaseDirectories::from_environment()));
    }
    return scope;
  }

  Result<void> open_url(const bridge::InvokeCall& call) {
    const auto scope = scope_for(call.scopes);
    // The first star reaches the Result behind the shared pointer, so this tests whether the
    // conversion succeeded. Bad scope entries are therefore reported before bad arguments.
    if (!*scope) return scope->failure();
    auto url = args::required_string(call, kOpenUrl, "url");
    if (!url) return url.failure();
    auto program = args::optional_string(call, kOpenUrl, "with");
    if (!program) return program.failure();
    // The scope sees the program exactly as the page named it. With "inAppBrowser" that name is
    // checked here, and only afterwards does program_to_launch drop it in favour of the default
    // chain.
    if (!(*scope)->allows_url(*url, *program)) return Failure{opener::errors::url_not_allowed(*url, *program)};
    return opener::launch(*url, program_to_launch(*program), environment_());
  }

  Result<void> open_path(const bridge::InvokeCall& call) {
    const auto scope = scope_for(call.scopes);
    if (!*scope) return scope->failure();
    auto path = args::required_string(call, kOpenPath, "path");
    if (!path) return path.failure();
    auto program = args::optional_string(call, kOpenPath, "with");
    if (!program) return program.failure();
    // Same order as open_url, but path matching also depends on the leading-dot setting.
    if (!(*scope)->allows_path(*path, *program, require_literal_leading_dot_)) {
      return Failure{opener::errors::path_not_allowed(*path, *program)};
    }
    return opener::launch(*path, program_to_launch(*program), environment_());
  }

  // One path that cannot be resolved fails the whole call, before the file manager is asked for
  // anything.
  Result<void> reveal_item_in_dir(const bridge::InvokeCall& call) {
    auto paths = args::required_path_list(call, kRevealItemInDir, "paths");
    if (!paths) return paths.failure();
    return opener::reveal_items_in_dir(*paths);
  }

  std::function<opener::LaunchEnvironment()> environment_;
  bool require_literal_leading_dot_ = false;  // set once by initialize, before any call
  std::mutex scopes_mutex_;
  // Guarded by scopes_mutex_. The scopes are const and held through shared pointers, so tasks read
  // them after the lock is released.
  std::map<std::string, std::shared_ptr<const Result<OpenerScope>>> scopes_;
};

}  // namespace

std::shared_ptr<bridge::Plugin> make_opener_plugin() {
  // Passed as a function, not a value, so the environment is read at each launch.
  return make_opener_plugin([] { return opener::LaunchEnvironment::current(); });
}

std::shared_ptr<bridge::Plugin> make_opener_plugin(std::function<opener::LaunchEnvironment()> environment) {
  // The plugin must be owned by a shared_ptr, because handle calls shared_from_this.
  return std::make_shared<OpenerPlugin>(std::move(environment));
}

}  // namespace quendal::opener
