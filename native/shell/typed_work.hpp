#pragma once
// Typed work that survives a crash of the page's process: what the user types into the ERP
// page's form fields is kept in the window's memory only (never on disk), fed by a page-side
// script in a world of its own (js/typed_work.js), and put back into the fields that match as the
// same address is loaded again after the crash (js/typed_work_restore.js). It is forgotten when
// the user leaves the page or sends a form.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quendal::shell {

// One field as the page-side script reports it: its form ("#id", "@name", "%index", or "" for
// none), its own "@name" or "#id", its type, and what the user made of it.
struct TypedField {
  std::string form;
  std::string name;
  std::string type;
  std::string value;                  // a text's value, or a check box's or radio button's value
  bool checked = false;               // check boxes and radio buttons
  std::vector<std::string> selected;  // a select's chosen values
  bool operator==(const TypedField&) const = default;
};

struct FieldTyped {
  std::string url;
  TypedField field;
};
struct FormSent {
  std::string url;
};
// The page's document is parsed (its DOMContentLoaded).
struct PageReady {
  std::string url;
};
struct EntriesRestored {
  std::string url;
  unsigned count = 0;
};
using TypedWorkMessage = std::variant<FieldTyped, FormSent, PageReady, EntriesRestored>;

// Reads a message of the page-side scripts; nothing for anything else (they are the page's bytes
// as far as this reader knows: every field is checked).
std::optional<TypedWorkMessage> read_typed_work_message(std::string_view text);

// What the glue does for one message of the page-side scripts.
struct TypedWorkReply {
  std::optional<std::string> script;  // to run in the scripts' world: the restore
  bool show_restored_bar = false;     // the bar that offers to take the restored values out
  friend bool operator==(const TypedWorkReply&, const TypedWorkReply&) = default;
};

class TypedWork {
 public:
  // Bounds on what one page can make the window keep.
  static constexpr std::size_t kMaxFields = 1000;
  static constexpr std::size_t kMaxBytes = 8u << 20;

  // `erp_origin`: only the ERP's own pages are kept ("https://host[:port]").
  explicit TypedWork(std::string erp_origin) : erp_origin_(std::move(erp_origin)) {}

  // The user changed a field of the page at `url`. A page of another origin is not kept; a field
  // beyond the bounds is not kept either (what was kept stays).
  void typed(const std::string& url, const TypedField& field);
  // A form of the page was sent: its fields are the server's now.
  void form_sent(const std::string& url);
  // The page's process ended while it showed `url`: its next load at that address gets the
  // fields back (nothing happens when nothing was typed there).
  void crashed(const std::string& url);
  // A new document committed at `url`. Any document but the reload after the crash that a
  // restore is due for means the user left the page: everything is forgotten.
  void committed(const std::string& url);
  // The document at `url` is parsed: the restore script to run in it, once, when it is the
  // reload after the crash.
  std::optional<std::string> ready(const std::string& url);
  // A message of the page-side scripts while the view shows `current_url` (empty when none).
  // The page a field or a readiness speaks for must be the view's: a late message of a page that
  // is gone keeps nothing and restores nothing. A restore that put no entry back shows no bar.
  TypedWorkReply message(const TypedWorkMessage& message, const std::string& current_url);
  // The bar's "Clear": the restored values were taken out again.
  void cleared() { forget(); }

  bool empty() const { return fields_.empty(); }
  const std::vector<TypedField>& fields() const { return fields_; }

 private:
  void forget();

  std::string erp_origin_;
  std::string url_;  // the page the fields belong to
  std::vector<TypedField> fields_;
  std::size_t bytes_ = 0;
  enum class Restore { none, after_crash, at_ready } restore_ = Restore::none;
};

// The page-side scripts' message handler, in their script world of their own.
inline constexpr std::string_view kTypedWorkMessageHandler = "quendalTypedWork";
// The function of that world that takes restored values out again.
inline constexpr std::string_view kClearRestoredFunction = "quendalClearRestored";

// The recording script (js/typed_work.js) with the handler's name filled in.
std::string render_typed_work_script();
// The restore script (js/typed_work_restore.js) for `fields` of the page at `url`.
std::string render_typed_work_restore_script(const std::string& url, const std::vector<TypedField>& fields);

// The call, in the scripts' world, that takes the restored values out of the fields again.
std::string render_clear_restored_call();

// The bar's words after a restore, in the user's language.
std::string restored_text();
std::string clear_restored_label();

}  // namespace quendal::shell
