// Keeps what the user types into the page's form fields in the window's memory, so that a
// crash of the page's process does not lose it: each trusted change of a text input, text
// area, select, check box or radio button is reported with the field's form and name. Never a
// password, a file input, a hidden field or a field (or form) marked autocomplete="off". A form
// that is sent forgets what was kept.
//
// Runs in a script world of its own, in the top frame: the page sees neither these listeners
// nor the message handler, and cannot post to it.
"use strict";

// Filled in from shell/typed_work.cpp.
const handler = window.webkit.messageHandlers[__TEMPLATE_message_handler__];
const SKIPPED_TYPES = new Set(["password", "file", "hidden", "submit", "button", "reset", "image"]);

const isOff = (element) => !!element && (element.getAttribute("autocomplete") || "").trim().toLowerCase() === "off";

const formKey = (form) => {
  if (!form) return "";
  if (form.id) return "#" + form.id;
  if (form.getAttribute("name")) return "@" + form.getAttribute("name");
  return "%" + Array.prototype.indexOf.call(document.forms, form);
};

const fieldKey = (field) => (field.name ? "@" + field.name : field.id ? "#" + field.id : "");

const kept = (field) => {
  if (!(field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement || field instanceof HTMLSelectElement)) {
    return false;
  }
  if (field instanceof HTMLInputElement && SKIPPED_TYPES.has(field.type)) return false;
  return !isOff(field) && !isOff(field.form) && fieldKey(field) !== "";
};

const report = (event) => {
  const field = event.target;
  if (!event.isTrusted || !kept(field)) return;
  const entry = { form: formKey(field.form), name: fieldKey(field), type: field.type || field.localName };
  if (field.type === "checkbox" || field.type === "radio") {
    entry.checked = field.checked;
    entry.value = field.value;
  } else if (field instanceof HTMLSelectElement) {
    entry.selected = Array.from(field.selectedOptions, (option) => option.value);
  } else {
    entry.value = field.value;
  }
  handler.postMessage(JSON.stringify({ url: location.href, field: entry }));
};

window.addEventListener("input", report, true);
window.addEventListener("change", report, true);
// A page loaded again after its process crashed gets its fields back as its document is parsed.
document.addEventListener("DOMContentLoaded", () => {
  handler.postMessage(JSON.stringify({ url: location.href, ready: true }));
});
window.addEventListener("submit", (event) => {
  if (event.isTrusted || event.target instanceof HTMLFormElement) {
    handler.postMessage(JSON.stringify({ url: location.href, sent: true }));
  }
}, true);
