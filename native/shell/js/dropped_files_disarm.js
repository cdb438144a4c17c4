// Lets the files of a drop go when the page heard of no drop event (see dropped_files.js).
globalThis.quendalDisarmDroppedFiles?.();
