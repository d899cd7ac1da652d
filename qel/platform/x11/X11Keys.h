// X keysyms to the virtual-key codes of Controls.h.  Letters, digits and
// punctuation take the code of the key's own symbol (its level without
// Shift), so Shift+1 is still the key '1' and a German 'z' key is 'Z'; the
// other keys take the code of the symbol they produce now (the keypad's
// digits with Num Lock, its arrows without).  Keys without a code give 0
// (their text still arrives).
#pragma once

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdint>

namespace qel::detail {

inline uint16_t VirtualKey(uint32_t Sym, uint32_t Plain) {
  if (Plain >= XKB_KEY_a && Plain <= XKB_KEY_z) return static_cast<uint16_t>('A' + (Plain - XKB_KEY_a));
  if (Plain >= XKB_KEY_A && Plain <= XKB_KEY_Z) return static_cast<uint16_t>(Plain);
  if (Plain >= XKB_KEY_0 && Plain <= XKB_KEY_9) return static_cast<uint16_t>(Plain);
  switch (Plain) {
    case XKB_KEY_semicolon: return 186;   // VK_OEM_1
    case XKB_KEY_equal:
    case XKB_KEY_plus: return 187;        // VK_OEM_PLUS
    case XKB_KEY_comma: return 188;       // VK_OEM_COMMA
    case XKB_KEY_minus: return 189;       // VK_OEM_MINUS
    case XKB_KEY_period: return 190;      // VK_OEM_PERIOD
    case XKB_KEY_slash: return 191;       // VK_OEM_2
    case XKB_KEY_grave: return 192;       // VK_OEM_3
    case XKB_KEY_bracketleft: return 219; // VK_OEM_4
    case XKB_KEY_backslash: return 220;   // VK_OEM_5
    case XKB_KEY_bracketright: return 221;// VK_OEM_6
    case XKB_KEY_apostrophe: return 222;  // VK_OEM_7
    default: break;
  }
  if (Sym >= XKB_KEY_KP_0 && Sym <= XKB_KEY_KP_9) return static_cast<uint16_t>(96 + (Sym - XKB_KEY_KP_0));
  if (Sym >= XKB_KEY_F1 && Sym <= XKB_KEY_F12) return static_cast<uint16_t>(112 + (Sym - XKB_KEY_F1));
  switch (Sym) {
    case XKB_KEY_BackSpace: return 8;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab: return 9;
    case XKB_KEY_Clear:
    case XKB_KEY_KP_Begin: return 12;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter: return 13;
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R: return 16;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R: return 17;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
    case XKB_KEY_ISO_Level3_Shift: return 18;
    case XKB_KEY_Pause: return 19;
    case XKB_KEY_Caps_Lock: return 20;
    case XKB_KEY_Escape: return 27;
    case XKB_KEY_space:
    case XKB_KEY_KP_Space: return 32;
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior: return 33;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next: return 34;
    case XKB_KEY_End:
    case XKB_KEY_KP_End: return 35;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home: return 36;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left: return 37;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up: return 38;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right: return 39;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down: return 40;
    case XKB_KEY_Print: return 44;
    case XKB_KEY_Insert:
    case XKB_KEY_KP_Insert: return 45;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete: return 46;
    case XKB_KEY_Help: return 47;
    case XKB_KEY_Menu: return 93;
    case XKB_KEY_KP_Multiply: return 106;
    case XKB_KEY_KP_Add: return 107;
    case XKB_KEY_KP_Separator: return 108;
    case XKB_KEY_KP_Subtract: return 109;
    case XKB_KEY_KP_Decimal: return 110;
    case XKB_KEY_KP_Divide: return 111;
    case XKB_KEY_Num_Lock: return 144;
    case XKB_KEY_Scroll_Lock: return 145;
    default: return 0;
  }
}

}  // namespace qel::detail
