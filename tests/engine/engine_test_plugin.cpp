/*
 * Lets the tests drive the bridge with replies and channel traffic of their choosing.
 * build_test_application gathers the invoke key, plugins, configuration and permission tables,
 * then hands them to one gtk::Application. A call to the test plugin arrives in handle, which
 * answers through respond; the channel commands also evaluate scripts in the calling view through
 * application(). The grants are built from the names in test_plugin_commands, so that list and the
 * branches of handle must change together.
 */
#include "engine_test_plugin.hpp"

#include "app/config.hpp"
#include "base/version.hpp"
#include "bridge/args.hpp"
#include "bridge/channel.hpp"
#include "app/greet.hpp"
#include "bridge/invoke_key.hpp"
#include "opener/plugin.hpp"
#include "bridge/page_scripts_render.hpp"
#include "bridge/permissions.hpp"
#include "gtk/main_thread.hpp"
#include "engine_fixture.hpp"

namespace quendal::engine_tests {
namespace {

using nlohmann::json;

// {"pad":"xxx…"} of exactly `size` bytes of JSON text.
std::string json_text_of_size(std::size_t size) {
  // The empty frame is 10 bytes, so a size of 100 gets 90 fill characters. The subtraction is
  // unsigned, so size must be at least 10.
  const std::string frame = R"({"pad":""})";
  return R"({"pad":")" + std::string(size - frame.size(), 'x') + R"("})";
}

bridge::Bytes bytes_of_size(std::size_t size) {
  bridge::Bytes bytes(size);
  // The pattern repeats every 251 bytes, out of step with power-of-two blocks: byte 256 holds 5,
  // not 0, so a shifted or swapped block shows up in a comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return bytes;
}

// Gives 0 when the body is raw bytes or has no "size"; a "size" that is not a number makes get
// throw.
std::size_t size_arg(bridge::InvokeCall& call) {
  const auto* body = std::get_if<json>(&call.body);
  return body && body->contains("size") ? (*body)["size"].get<std::size_t>() : 0;
}

class TestPlugin final : public bridge::Plugin {
 public:
  std::string_view name() const override { return "test"; }

  // "quendaltest://page/…" serves one small page, so that the engine tests have a page of a
  // plugin-registered scheme.
  std::vector<bridge::UriSchemeProtocol> uri_scheme_protocols() override {
    // The request is ignored, so any path under the scheme gets the same page, and done is called
    // before the handler returns.
    return {{"quendaltest", [](base::SchemeRequest, std::function<void(base::SchemeResponse)> done) {
               base::SchemeResponse response;
               response.status = 200;
               response.headers = {{"Content-Type", "text/html"}};
               response.body = base::to_bytes("<html><body>plugin page</body></html>");
               done(std::move(response));
             }}};
  }

  // Returns true once the command is recognised, even if the answer is an error, and false without
  // calling respond for an unknown name.
  bool handle(std::string_view command, bridge::InvokeCall& call, const bridge::Responder& respond) override {
    if (command == "echo") {
      // The pointer into the variant is mutable so that a large body can be moved into the reply
      // instead of copied.
      if (auto* bytes = std::get_if<bridge::Bytes>(&call.body)) {
        respond(bridge::InvokeReply::ok_bytes(std::move(*bytes)));
      } else {
        respond(bridge::InvokeReply::ok(std::get<json>(call.body)));
      }
    } else if (command == "count") {
      // How often this command ran in the process: a command that runs twice shows.
      static int runs = 0;
      // The counter lasts across tests, so callers compare two answers: 5 before and 7 after mean
      // one run in between, plus the second query itself.
      respond(bridge::InvokeReply::ok(++runs));
    } else if (command == "json_of_size") {
      respond(bridge::InvokeReply::ok_json_text(json_text_of_size(size_arg(call))));
    } else if (command == "bytes_of_size") {
      respond(bridge::InvokeReply::ok_bytes(bytes_of_size(size_arg(call))));
    } else if (command == "channel_send") {
      // Sends each of `messages` in order (or `raw_sizes` as byte messages), then closes.
      auto channel = bridge::channel_argument(call, "channel_send", "channel");
      if (!channel) {
        respond(bridge::InvokeReply::error_message(channel.error()));
        return true;
      }
      // The lambda keeps its own copy of the label, so it does not depend on the call object
      // staying alive.
      const auto label = call.webview_label;
      bridge::ChannelSender sender(*channel, application().channel_queue(), bridge::parked_for(call),
                                   [label](std::string script) { application().evaluate_script(label, std::move(script)); });
      const auto& body = std::get<json>(call.body);
      // A missing array counts as empty. The groups go out in a fixed order, messages, then
      // raw_sizes, then json_sizes, whatever their order in the body.
      for (const auto& message : body.value("messages", json::array())) sender.send(message);
      for (const auto& size : body.value("raw_sizes", json::array())) sender.send_bytes(bytes_of_size(size.get<std::size_t>()));
      for (const auto& size : body.value("json_sizes", json::array())) {
        sender.send_json_text(json_text_of_size(size.get<std::size_t>()));
      }
      sender.close();
      respond(bridge::InvokeReply::ok(nullptr));
    } else if (command == "parked_for") {
      // The owner the bridge records for what it parks in answer to this call.
      const auto owner = bridge::parked_for(call);
      respond(bridge::InvokeReply::ok(json{{"webview_label", owner.webview_label}, {"origin", owner.origin}}));
    } else if (command == "channel_out_of_order") {
      // Delivers messages 0, 1, 2 in the order 2, 0, 1, then the end, as a sender racing itself would.
      auto channel = bridge::channel_argument(call, "channel_out_of_order", "channel");
      if (!channel) {
        respond(bridge::InvokeReply::error_message(channel.error()));
        return true;
      }
      // Each script carries its index explicitly, so the receiver can tell that message 2 came
      // early and has to wait for 0 and 1.
      for (const std::uint32_t index : {2u, 0u, 1u}) {
        const json message = "message " + std::to_string(index);
        application().evaluate_script(call.webview_label,
                                      bridge::delivery_script(*application().channel_queue(), bridge::parked_for(call), *channel,
                                                              bridge::JsonText{message.dump()}, index));
      }
      // The end marker carries its index in its own text: 3, one past the last message.
      application().evaluate_script(call.webview_label,
                                    bridge::delivery_script(*application().channel_queue(), bridge::parked_for(call), *channel,
                                                            bridge::JsonText{R"({"end":true,"index":3})"}));
      respond(bridge::InvokeReply::ok(nullptr));
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::vector<std::string> test_plugin_commands() {
  return {"echo", "count", "json_of_size", "bytes_of_size", "channel_send", "channel_out_of_order", "parked_for"};
}

bridge::CommandAuthority authority_with_test_plugin() {
  auto manifests = bridge::build_permission_manifests();
  bridge::PermissionManifest test_manifest;
  test_manifest.default_group = bridge::PermissionGroup{"default", "", {}};
  for (const auto& command : test_plugin_commands()) {
    // For "echo" this gives the rule "allow-echo", which also joins the default group, so granting
    // "test:default" grants every listed command.
    const std::string id = "allow-" + command;
    test_manifest.permissions[id] = bridge::PermissionRule{id, std::nullopt, {command}, {}, std::nullopt, std::nullopt};
    test_manifest.default_group->permissions.push_back(id);
  }
  // The manifest must be in the table before resolve_permissions runs, because the capability
  // below refers to it as "test:default".
  manifests["test"] = test_manifest;
  auto capabilities = std::vector<bridge::Capability>{bridge::main_capability()};
  capabilities.push_back({{"main"}, {}, true, {"https://*", "http://*"}, {"test:default"}});
  auto resolved = bridge::resolve_permissions(manifests, capabilities);
  if (!resolved) throw std::runtime_error(resolved.error());
  // The manifests are moved only now, after resolving has read them.
  return bridge::CommandAuthority(std::move(manifests), std::move(*resolved), false);
}

// The result is a plain pointer from new, and nothing here deletes it.
gtk::Application* build_test_application(const std::string& data_directory) {
  auto key = bridge::make_invoke_key();
  if (!key) throw std::runtime_error(key.error());
  gtk::AppParts parts;
  parts.invoke_key = *key;
  // The script is rendered from the same key that parts holds, so the calls it sends carry the key
  // the application was given.
  parts.transport_script = bridge::render_transport_script(parts.invoke_key);
  (void)parts.plugins.add(opener::make_opener_plugin());
  (void)parts.plugins.add(make_test_plugin());
  parts.command_handler = app::handle_app_command;

  auto context = app::build_compiled_context(web::AssetTable::embedded());
  if (!context) throw std::runtime_error(context.error());
  shell::ShellConfig config;
  config.identifier = "com.quendal.erp";
  const std::string version(base::version::kText);
  config.identity = {"Quendal", version, "com.quendal.erp", version, std::nullopt};
  config.global_api_scripts = *(*context)->global_api_scripts;
  config.assets = web::AssetTable::embedded();
  // Captured by copy, since the parameter is a reference that may be gone when the function is
  // called.
  config.default_data_directory = [data_directory] { return data_directory; };
  // The build's pinned certificate for the host of the demo ERP, as the program pins it.
  config.trusted_certificate_pem = std::string((*context)->erp_certificate_pem);
  config.trusted_certificate_host = "127.0.0.1";
  auto* application = new gtk::Application(std::move(config), std::move(parts), authority_with_test_plugin(),
                                             [](std::string_view) { return nullptr; });
  gtk::mark_main_thread();
  return application;
}

bridge::PluginPtr make_test_plugin() { return std::make_shared<TestPlugin>(); }

}  // namespace quendal::engine_tests
