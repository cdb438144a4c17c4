// The permission check through the real dispatcher and the compiled-in authority: a script
// message from a page whose URL is the input's first line. Plugins that would act on the desktop
// are stood in for by plugins that only answer, so a call let through does no harm; the
// invariant checked is that no call from a page outside the app scheme is let through.
#include <cstdlib>

#include "app/greet.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/script_message.hpp"
#include "bridge/wire_names.hpp"
#include "fuzz_input.hpp"
#include "shell/core_plugins.hpp"

namespace {

constexpr const char* kKey = "HelloWorldHelloWorld";

struct Fixture {
  quendal::bridge::PluginStore plugins;
  std::unique_ptr<quendal::bridge::Dispatcher> dispatcher;
  bool let_through = false;

  Fixture() {
    using quendal::shell::TablePlugin;
    for (const char* name : {"opener", "event", "window", "webview", "app", "path"}) {
      auto plugin = std::make_shared<TablePlugin>(name);
      (void)plugins.add(plugin);
    }
    (void)plugins.add(quendal::shell::make_channel_plugin(std::make_shared<quendal::bridge::ChannelDataQueue>()));
    dispatcher = std::make_unique<quendal::bridge::Dispatcher>(
        kKey, quendal::bridge::build_command_authority(), plugins,
        [this](quendal::bridge::InvokeCall& call, const quendal::bridge::Responder& respond) {
          let_through = true;
          return quendal::app::handle_app_command(call, respond);
        });
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendal;
  static Fixture fixture;
  auto rest = fuzz::as_text(data, size);
  const auto page = base::Url::parse(fuzz::take_line(rest));
  if (!page) return 0;
  auto call = bridge::parse_script_message(rest, *page);
  if (!call) return 0;
  call->invoke_key = kKey;
  call->window_label = call->webview_label = "main";
  const bool remote = page->scheme != "quendal";
  const bool fetch = call->command == bridge::wire::kChannelFetchCommand;
  int answers = 0;
  bool refused = false;
  fixture.let_through = false;
  fixture.dispatcher->dispatch(std::move(*call), [&](bridge::InvokeReply reply) {
    ++answers;
    refused = reply.is_error() && reply.json.find("not allowed by ACL") != std::string::npos;
  });
  // Every call is answered once; a remote page may call nothing but the (unchecked) fetch of
  // parked data, and the program's own handler never sees its calls.
  if (answers != 1) std::abort();
  if (remote && (fixture.let_through || (!refused && !fetch))) std::abort();
  return 0;
}
