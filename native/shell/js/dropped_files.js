// Gives the page the files of a drop from another program. The engine tells a page's drop
// handler of no file of such a drop (an empty dataTransfer.files), so the drop event the engine
// is about to dispatch is stopped here, in capture on the window, and one whose dataTransfer
// holds the files is dispatched at the same target instead, with the same position and keys. A
// drop on a file input stays the engine's: the input takes the files itself.
//
// Run in the drop scripts' own world right before the engine performs the drop; the first drop
// event disarms it, and so does the disarm script right after the drop when the page heard of
// none (the page did not take the drop), which lets the files go.
(() => {
"use strict";

globalThis.quendalDisarmDroppedFiles?.();

// Filled in from shell/drag_session.cpp: [{name, type, lastModified, data (base64)}].
const files = __TEMPLATE_files__;

const disarm = () => {
  window.removeEventListener("drop", onDrop, true);
  delete globalThis.quendalDisarmDroppedFiles;
};

function onDrop(event) {
  disarm();
  const target = event.composedPath()[0] || event.target;
  if (target instanceof HTMLInputElement && target.type === "file") return;
  event.stopImmediatePropagation();
  // The engine's own default for a drop (opening the file as a page) is not this drop's.
  event.preventDefault();
  const transfer = new DataTransfer();
  for (const file of files) {
    const text = atob(file.data);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    transfer.items.add(new File([bytes], file.name, {type: file.type, lastModified: file.lastModified}));
  }
  transfer.dropEffect = "copy";
  target.dispatchEvent(new DragEvent("drop", {
    bubbles: true, cancelable: true, composed: true, view: window,
    clientX: event.clientX, clientY: event.clientY, screenX: event.screenX, screenY: event.screenY,
    ctrlKey: event.ctrlKey, shiftKey: event.shiftKey, altKey: event.altKey, metaKey: event.metaKey,
    button: event.button, buttons: event.buttons, dataTransfer: transfer,
  }));
}

window.addEventListener("drop", onDrop, true);
globalThis.quendalDisarmDroppedFiles = disarm;
})();
