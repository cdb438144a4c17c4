#pragma once
// The modifiers of a GDK key event as the key tables see them.

#include <gdk/gdk.h>

#include "shell/window_keys.hpp"

namespace quendal::gtk {

// Mod1 is Alt. Mod4 is Super on X11, where GDK leaves the virtual Super and Hyper bits unset;
// Meta is left out on purpose, because keymaps commonly put it on the same key as Alt. Caps
// Lock, Num Lock (Mod2) and AltGr (Mod5) choose the key value and are not modifiers here.
inline shell::KeyModifiers key_modifiers(guint state) {
  return shell::KeyModifiers{
      .control = (state & GDK_CONTROL_MASK) != 0,
      .shift = (state & GDK_SHIFT_MASK) != 0,
      .alt = (state & GDK_MOD1_MASK) != 0,
      .super = (state & (GDK_MOD4_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK)) != 0,
  };
}

}  // namespace quendal::gtk
