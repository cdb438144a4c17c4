#pragma once
// Where a page's call enters the native side: the real dispatcher, the compiled-in authority
// and the real core plugins (path, event, window, webview, app, resources, image, menu) with
// the channel facility, over a host without a desktop. The host answers the windowing
// primitives with fixed values and decodes no image; the opener, whose commands would start
// programs, is stood in for by a plugin that only answers. Every call is run as from the app's
// own page and again as from the remote ERP page.

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "app/greet.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/wire_names.hpp"
#include "shell/core_plugins.hpp"

namespace quendal::fuzz {

inline constexpr const char* kInvokeKey = "HelloWorldHelloWorld";
inline constexpr const char* kLocalOrigin = "quendal://localhost";
inline constexpr const char* kRemoteOrigin = "https://127.0.0.1:8443";

class HeadlessHost final : public shell::ShellHost, public shell::NativeHost {
 public:
  void evaluate_script(const std::string&, std::string) override {}
  std::vector<std::string> window_labels() override { return {"main"}; }
  std::vector<std::string> webview_labels() override { return {"main"}; }
  std::optional<shell::WindowState> window_state(std::string_view label) override {
    if (label != "main") return std::nullopt;
    return shell::WindowState{};
  }
  Result<void> window_command(std::string_view label, bridge::WindowAction, const nlohmann::json&) override {
    if (label != "main") return Failure{"no window"};
    return {};
  }

  Result<shell::Image> decode_image(std::span<const std::uint8_t>, const shell::DecodeBudget&) override {
    return Failure{"the image could not be decoded: no decoder"};
  }
  // The driver waits for each answer, so work handed back by a worker runs there while the
  // driver's thread waits, never beside it.
  void post_to_main(std::function<void()> work) override { work(); }
  std::vector<shell::Monitor> monitors() override { return {monitor()}; }
  std::optional<shell::Monitor> primary_monitor() override { return monitor(); }
  std::optional<shell::Monitor> window_monitor(std::string_view) override { return monitor(); }
  std::optional<shell::Point> cursor_position() override { return shell::Point{10, 10}; }
  std::optional<shell::Rect> webview_bounds(std::string_view) override { return shell::Rect{0, 0, 1280, 800}; }
  Result<void> toggle_devtools(std::string_view) override { return {}; }
  Result<void> set_window_menu(std::string_view label, shell::MenuNodePtr menu) override {
    if (label != "main") return Failure{"no window"};
    window_menu_ = std::move(menu);
    return {};
  }
  shell::MenuNodePtr window_menu(std::string_view) override { return window_menu_; }
  void menu_changed(const shell::MenuChange&) override {}
  Result<void> popup_menu(std::string_view label, shell::MenuNodePtr, std::optional<shell::PopupAt>) override {
    if (label != "main") return Failure{"no window"};
    return {};
  }

  void forget() { window_menu_.reset(); }

 private:
  static shell::Monitor monitor() { return {"screen", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}; }
  shell::MenuNodePtr window_menu_;
};

// One answer, which may come from a worker thread (the image decoders answer there).
class Answer {
 public:
  bridge::Responder responder() {
    return [state = state_](bridge::InvokeReply reply) {
      std::lock_guard lock(state->mutex);
      if (++state->count == 1) state->reply = std::move(reply);
      state->changed.notify_all();
    };
  }
  // Waits for the first answer; aborts on a second one.
  bridge::InvokeReply wait() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->count > 0; });
    if (state_->count != 1) std::abort();
    return *state_->reply;
  }
  int count() {
    std::lock_guard lock(state_->mutex);
    return state_->count;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::optional<bridge::InvokeReply> reply;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct PageEntry {
  HeadlessHost host;
  shell::EventRegistry events;
  shell::CoreState state;
  std::shared_ptr<bridge::ChannelDataQueue> channels = std::make_shared<bridge::ChannelDataQueue>();
  bridge::PluginStore plugins;
  std::unique_ptr<bridge::Dispatcher> dispatcher;
  bool app_command_ran = false;

  PageEntry() {
    auto opener = std::make_shared<shell::TablePlugin>("opener");
    for (const char* command : {"open_url", "open_path", "reveal_item_in_dir"}) {
      opener->add(command, [](bridge::InvokeCall&) -> Result<nlohmann::json> { return nlohmann::json(); });
    }
    plugins.add(opener);
    for (auto& plugin : shell::make_core_plugins({host, host, events, state, channels,
                                                  {"Quendal ERP", "0.1.0", "com.quendal.erp", "2.0.0", "deb"}})) {
      plugins.add(std::move(plugin));
    }
    plugins.add(shell::make_channel_plugin(channels));
    if (!plugins.initialize_all([](std::string_view) -> const nlohmann::json* { return nullptr; })) std::abort();
    dispatcher = std::make_unique<bridge::Dispatcher>(
        kInvokeKey, bridge::build_command_authority(), plugins,
        [this](bridge::InvokeCall& call, const bridge::Responder& respond) {
          app_command_ran = true;
          return app::handle_app_command(call, respond);
        });
  }

  // Dispatches `call` and checks what any page may rely on: one answer, and from a remote page
  // a refusal by the authority (the unchecked fetch of parked replies aside), with neither the
  // program's handler nor a plugin reached.
  bridge::InvokeReply dispatch(bridge::InvokeCall call, bool remote) {
    const bool fetch = call.command == bridge::wire::kChannelFetchCommand;
    app_command_ran = false;
    Answer answer;
    dispatcher->dispatch(std::move(call), answer.responder());
    auto reply = answer.wait();
    if (remote && !fetch) {
      if (app_command_ran || !reply.is_error() || reply.json.find("not allowed by ACL") == std::string::npos) std::abort();
    }
    return reply;
  }

  // What one document held goes with it, so that the inputs do not pile up.
  void forget() {
    state.forget_webview("main");
    events.forget_webview("main");
    channels->forget_webview("main");
    host.forget();
  }
};

}  // namespace quendal::fuzz
