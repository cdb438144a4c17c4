#include "shell/typed_work.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/i18n.hpp"
#include "base/overloaded.hpp"
#include "base/url.hpp"
#include "bridge/page_scripts_render.hpp"
#include "shell/page_scripts.hpp"

namespace quendal::shell {
namespace {

using nlohmann::json;

std::optional<std::string> string_of(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<TypedField> field_of(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  TypedField field;
  const auto form = string_of(entry, "form");
  const auto name = string_of(entry, "name");
  const auto type = string_of(entry, "type");
  if (!form || !name || !type || name->size() < 2) return std::nullopt;
  field.form = *form;
  field.name = *name;
  field.type = *type;
  if (const auto value = string_of(entry, "value")) field.value = *value;
  if (const auto checked = entry.find("checked"); checked != entry.end()) {
    if (!checked->is_boolean()) return std::nullopt;
    field.checked = checked->get<bool>();
  }
  if (const auto selected = entry.find("selected"); selected != entry.end()) {
    if (!selected->is_array()) return std::nullopt;
    for (const auto& value : *selected) {
      if (!value.is_string()) return std::nullopt;
      field.selected.push_back(value.get<std::string>());
    }
  }
  return field;
}

// Which kept field a newer report replaces: the same field, and for a check box also the same
// value (a group of boxes shares one name); a radio group keeps its one choice.
bool same_field(const TypedField& a, const TypedField& b) {
  return a.form == b.form && a.name == b.name && (a.type != "checkbox" || a.value == b.value);
}

std::size_t size_of(const TypedField& field) {
  std::size_t size = field.form.size() + field.name.size() + field.type.size() + field.value.size();
  for (const auto& value : field.selected) size += value.size();
  return size;
}

std::string origin_of(const std::string& url) {
  const auto parsed = base::Url::parse(url);
  return parsed && parsed->has_host ? parsed->origin() : std::string();
}

}  // namespace

std::optional<TypedWorkMessage> read_typed_work_message(std::string_view text) {
  const json message = json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto url = string_of(message, "url");
  if (!url) return std::nullopt;
  if (const auto field = message.find("field"); field != message.end()) {
    auto typed = field_of(*field);
    if (!typed) return std::nullopt;
    return FieldTyped{*url, std::move(*typed)};
  }
  if (const auto sent = message.find("sent"); sent != message.end() && sent->is_boolean()) return FormSent{*url};
  if (const auto ready = message.find("ready"); ready != message.end() && ready->is_boolean()) return PageReady{*url};
  if (const auto restored = message.find("restored"); restored != message.end() && restored->is_number_unsigned()) {
    return EntriesRestored{*url, restored->get<unsigned>()};
  }
  return std::nullopt;
}

void TypedWork::typed(const std::string& url, const TypedField& field) {
  if (erp_origin_.empty() || origin_of(url) != erp_origin_) return;
  if (url != url_) {
    forget();
    url_ = url;
  }
  const auto kept = std::find_if(fields_.begin(), fields_.end(), [&](const auto& f) { return same_field(f, field); });
  const std::size_t before = kept == fields_.end() ? 0 : size_of(*kept);
  if (bytes_ - before + size_of(field) > kMaxBytes || (kept == fields_.end() && fields_.size() >= kMaxFields)) return;
  bytes_ = bytes_ - before + size_of(field);
  if (kept == fields_.end()) {
    fields_.push_back(field);
  } else {
    *kept = field;
  }
}

void TypedWork::form_sent(const std::string& url) {
  if (url == url_) forget();
}

void TypedWork::crashed(const std::string& url) {
  if (url == url_ && !fields_.empty()) restore_ = Restore::after_crash;
}

void TypedWork::committed(const std::string& url) {
  if (restore_ == Restore::after_crash && url == url_) {
    restore_ = Restore::at_ready;
    return;
  }
  forget();
}

std::optional<std::string> TypedWork::ready(const std::string& url) {
  if (restore_ != Restore::at_ready || url != url_) return std::nullopt;
  restore_ = Restore::none;
  return render_typed_work_restore_script(url_, fields_);
}

TypedWorkReply TypedWork::message(const TypedWorkMessage& message, const std::string& current_url) {
  const auto shown = [&](const std::string& url) { return !current_url.empty() && url == current_url; };
  return std::visit(base::overloaded{
                        [&](const FieldTyped& m) -> TypedWorkReply {
                          if (shown(m.url)) typed(m.url, m.field);
                          return {};
                        },
                        [&](const FormSent& m) -> TypedWorkReply {
                          form_sent(m.url);
                          return {};
                        },
                        [&](const PageReady& m) -> TypedWorkReply {
                          if (!shown(m.url)) return {};
                          return {ready(m.url), false};
                        },
                        [&](const EntriesRestored& m) -> TypedWorkReply { return {std::nullopt, m.count > 0}; },
                    },
                    message);
}

void TypedWork::forget() {
  url_.clear();
  fields_.clear();
  bytes_ = 0;
  restore_ = Restore::none;
}

std::string render_typed_work_script() {
  return bridge::fill_script_slots(scripts::shell_typed_work,
                                   {{"message_handler", bridge::script_string(kTypedWorkMessageHandler)}});
}

std::string render_typed_work_restore_script(const std::string& url, const std::vector<TypedField>& fields) {
  json saved = {{"url", url}, {"fields", json::array()}};
  for (const auto& field : fields) {
    json entry = {{"form", field.form}, {"name", field.name}, {"type", field.type}, {"value", field.value},
                  {"checked", field.checked}, {"selected", field.selected}};
    saved["fields"].push_back(std::move(entry));
  }
  // JSON text is a JavaScript expression (U+2028 and U+2029 included, since ES2019); invalid
  // UTF-8 in a value is replaced rather than thrown on.
  return bridge::fill_script_slots(
      scripts::shell_typed_work_restore,
      {{"message_handler", bridge::script_string(kTypedWorkMessageHandler)},
       {"saved", saved.dump(-1, ' ', false, json::error_handler_t::replace)},
       {"clear_function", bridge::script_string(kClearRestoredFunction)}});
}

std::string render_clear_restored_call() {
  return "globalThis[" + bridge::script_string(kClearRestoredFunction) + "]?.();";
}

std::string restored_text() { return base::i18n::tr("Your unsent entries were restored"); }
std::string clear_restored_label() {
  // TRANSLATORS: the button that takes the restored entries out of the page's fields again.
  return base::i18n::tr("Clear");
}

}  // namespace quendal::shell
