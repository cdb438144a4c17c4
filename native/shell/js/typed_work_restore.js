// Puts back what the user had typed into the page's form fields before its process crashed, as
// the page is loaded again, before it is shown; then says how many fields came back. Fields are
// matched by their form and name (or id); a field the page no longer has, or one that is now a
// password, a file input or marked autocomplete="off", is left alone. The page's own scripts
// hear of each value through an "input" and a "change" event. A function of this world takes
// the values out again (the bar's "Clear").
//
// Run once, as the document is parsed, in the script world of the page-side typed-work script,
// whose names it must not declare again: all of it is inside one function.
(() => {
"use strict";

// Filled in from shell/typed_work.cpp.
const handler = window.webkit.messageHandlers[__TEMPLATE_message_handler__];
const saved = __TEMPLATE_saved__;

if (location.href === saved.url) {
  const SKIPPED_TYPES = new Set(["password", "file", "hidden", "submit", "button", "reset", "image"]);
  const isOff = (element) => !!element && (element.getAttribute("autocomplete") || "").trim().toLowerCase() === "off";
  const formOf = (key) => {
    if (key === "") return null;
    if (key[0] === "#") return document.getElementById(key.slice(1));
    if (key[0] === "@") return document.querySelector(`form[name="${CSS.escape(key.slice(1))}"]`);
    return document.forms[Number(key.slice(1))] || undefined;
  };
  const fieldsOf = (form, key) => {
    const scope = form ? Array.from(form.elements) : Array.from(document.querySelectorAll("input, textarea, select"));
    return scope.filter((field) => {
      if (form === null && field.form) return false;
      return key[0] === "@" ? field.name === key.slice(1) : field.id === key.slice(1);
    });
  };
  const usable = (field) =>
    (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement || field instanceof HTMLSelectElement) &&
    !(field instanceof HTMLInputElement && SKIPPED_TYPES.has(field.type)) && !isOff(field) && !isOff(field.form);
  const undo = [];
  const announce = (field) => {
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.dispatchEvent(new Event("change", { bubbles: true }));
  };
  let restored = 0;
  for (const entry of saved.fields) {
    const form = formOf(entry.form);
    if (form === undefined) continue;
    for (const field of fieldsOf(form, entry.name)) {
      if (!usable(field)) continue;
      if (field.type === "checkbox" || field.type === "radio") {
        if (field.value !== entry.value) continue;
        undo.push([field, "checked", field.checked]);
        field.checked = entry.checked;
      } else if (field instanceof HTMLSelectElement) {
        undo.push([field, "selected", Array.from(field.options, (option) => option.selected)]);
        for (const option of field.options) option.selected = entry.selected.includes(option.value);
      } else {
        undo.push([field, "value", field.value]);
        field.value = entry.value;
      }
      announce(field);
      ++restored;
      break;
    }
  }
  globalThis[__TEMPLATE_clear_function__] = () => {
    for (const [field, what, before] of undo) {
      if (what === "selected") before.forEach((selected, i) => { field.options[i].selected = selected; });
      else field[what] = before;
      announce(field);
    }
  };
  handler.postMessage(JSON.stringify({ url: location.href, restored }));
}
})();
