/*
 * Connects the page-side script that reports typed fields with shell::TypedWork, which decides
 * what to keep and what to put back. Messages from the script reach received(), which may run a
 * script in the page and show a bar offering to clear restored values. A crash of the web process
 * and each newly committed page are reported to the same shell::TypedWork with the view's address.
 * It makes the decisions, while this class does the WebKit and GTK work around it.
 */
#include "gtk/typed_work.hpp"

#include <memory>

#include "base/gobject.hpp"
#include "gtk/guard.hpp"
#include "gtk/holders.hpp"
#include "gtk/window_bar.hpp"
#include "shell/typed_work.hpp"

namespace quendal::gtk {
namespace {

// The script world of the page-side scripts.
constexpr const char* kTypedWorkWorld = "quendal-typed-work";

}  // namespace

// Lives as long as its view's record. The script, its message handler and the scripts run later
// all use one script world: in another world the calls would not find what the page-side script
// has defined.
class TypedWork {
 public:
  TypedWork(WebKitWebView* view, const std::string& erp_origin)
      : view_(view),
        content_(base::g_object_ptr<WebKitUserContentManager>::retain(webkit_web_view_get_user_content_manager(view))),
        work_(erp_origin),
        bar_(std::make_unique<WindowBar>(view, "restored-bar")) {
    const std::string source = shell::render_typed_work_script();
    // Runs at document start, before the page's own scripts, and in the top frame only, so fields
    // inside embedded frames are not reported. Its variables are out of reach for the page, which
    // has a world of its own.
    const auto script = user_script_ptr::adopt(webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kTypedWorkWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
    // A std::string because GLib needs text that ends in a null character, and because the name is
    // used twice: to register the handler and as the signal's detail, which keeps other handlers'
    // messages away from on_message().
    const std::string handler(shell::kTypedWorkMessageHandler);
    webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), handler.c_str(),
                                                                         kTypedWorkWorld);
    g_signal_connect(content_.get(), ("script-message-received::" + handler).c_str(), G_CALLBACK(on_message), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  }
  // The content manager can outlive this object, and would then call on_message() with a dangling
  // pointer. content_ still holds its reference here, since members are released after the
  // destructor's body.
  ~TypedWork() { g_signal_handlers_disconnect_by_data(content_.get(), this); }
  TypedWork(const TypedWork&) = delete;
  TypedWork& operator=(const TypedWork&) = delete;

  const WindowBar& bar() const { return *bar_; }
  std::size_t kept_fields() const { return work_.fields().size(); }

 private:
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  void received(const shell::TypedWorkMessage& message) {
    // The address is taken from the view and not from the message, so what the page-side script
    // sends can't choose which page it counts for.
    const char* current = webkit_web_view_get_uri(view_);
    const auto reply = work_.message(message, current ? current : "");
    if (reply.script) {
      // The length is passed along, so the text isn't measured again. No callback is given: the
      // script runs on its own time and its result is not looked at.
      webkit_web_view_evaluate_javascript(view_, reply.script->c_str(), static_cast<gssize>(reply.script->size()),
                                          kTypedWorkWorld, nullptr, nullptr, nullptr, nullptr);
    }
    if (reply.show_restored_bar) {
      // The bar has a single button, so the callback ignores which response it gets: whatever
      // comes back clears.
      bar_->show(shell::restored_text(), {{shell::clear_restored_label(), 0}}, GTK_MESSAGE_INFO,
                 [this](int) { clear(); });
    }
  }

  // The bar's "Clear": the restored values are taken out of the fields again.
  void clear() {
    const std::string call = shell::render_clear_restored_call();
    webkit_web_view_evaluate_javascript(view_, call.c_str(), static_cast<gssize>(call.size()), kTypedWorkWorld,
                                        nullptr, nullptr, nullptr, nullptr);
    // Not held back until the script has run: the call above only hands it to the web process, so
    // the record and the bar change at once.
    work_.cleared();
    bar_->hide();
  }

  WebKitWebView* view_;  // its record, which holds this object, holds a reference
  base::g_object_ptr<WebKitUserContentManager> content_;
  shell::TypedWork work_;
  std::unique_ptr<WindowBar> bar_;
};

void TypedWork::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  guarded("a typed field", [&] {
    // The string is allocated for us and freed by `text`. A null string is read as an empty one,
    // and a message that can't be read gives no value and is passed over.
    const base::g_string_ptr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
    if (const auto message = shell::read_typed_work_message(text ? text.get() : "")) {
      static_cast<TypedWork*>(self)->received(*message);
    }
  });
}

void TypedWork::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose (a stuck page): left
  guarded("typed work after a crash", [&] {
    auto* work = static_cast<TypedWork*>(self);
    const char* uri = webkit_web_view_get_uri(view);
    // Only notes the crash and the page it happened on. Nothing is reloaded or filled in here;
    // that can follow once a page's script reports again.
    work->work_.crashed(uri ? uri : "");
  });
}

void TypedWork::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  guarded("typed work at a new page", [&] {
    auto* work = static_cast<TypedWork*>(self);
    const char* uri = webkit_web_view_get_uri(view);
    // The bar speaks of fields in the page that has just been replaced, so it goes before the new
    // address is reported. If the new page gets values restored, received() shows it again.
    work->bar_->hide();
    work->work_.committed(uri ? uri : "");
  });
}

ViewObject<TypedWork> attach_typed_work(WebKitWebView* view, const std::string& erp_origin) {
  // The constructor has connected the signals by the time the object is handed over, so there is
  // nothing more to start.
  return own_view_object(new TypedWork(view, erp_origin), view);
}

void free_view_object(TypedWork* work) { delete work; }

// Without an object the count is 0, the same as for a view in which nothing has been typed.
std::size_t typed_fields_for_tests(const TypedWork* work) { return work ? work->kept_fields() : 0; }

GtkWidget* restored_bar_for_tests(const TypedWork* work) { return work ? work->bar().widget() : nullptr; }

}  // namespace quendal::gtk
