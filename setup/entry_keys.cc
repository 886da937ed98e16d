/*
 * Looks each key up in one constant table and hands the form a command or a typed character. The
 * first key of a two-key command waits in prefix_ between calls, so one dispatcher must get the
 * keys in typing order. Bindings are tried before typing.
 */
#include "setup/entry_keys.h"

#include <cwctype>

namespace daytag {
namespace {

// Keeps the low five bits: 'K' (0x4b) gives 0x0b.
constexpr int Ctrl(char c) { return c & 0x1f; }

constexpr KeyBinding kKeyTable[] = {
    {0, kKeyF10, Command::kAccept},
    {0, kKeyCtrlEnter, Command::kAccept},
    {Ctrl('K'), Ctrl('D'), Command::kAccept},
    {Ctrl('K'), Ctrl('Q'), Command::kAccept},
    {0, 0x1b, Command::kAbort},       // Esc
    {0, Ctrl('C'), Command::kAbort},  // Ctrl-Break
    {0, kKeyBreak, Command::kAbort},
    {0, '\r', Command::kNextField},
    {0, '\n', Command::kNextField},
    {0, kKeyEnter, Command::kNextField},
    {0, '\t', Command::kNextField},
    {0, kKeyBackTab, Command::kPrevField},
    {0, kKeyUp, Command::kUpField},
    {0, kKeyDown, Command::kDownField},
    {0, kKeyCtrlPgUp, Command::kFirstField},
    {0, kKeyCtrlPgDn, Command::kLastField},
    {0, kKeyLeft, Command::kCharLeft},
    {0, kKeyRight, Command::kCharRight},
    {0, kKeyHome, Command::kFieldStart},
    {0, kKeyEnd, Command::kFieldEnd},
    {0, kKeyCtrlLeft, Command::kWordLeft},
    {0, kKeyCtrlRight, Command::kWordRight},
    {0, kKeyInsert, Command::kInsertToggle},
    {0, kKeyDelete, Command::kDeleteChar},
    {0, kKeyBackspace, Command::kDeleteBack},
    {0, Ctrl('H'), Command::kDeleteBack},
    {0, 0x7f, Command::kDeleteBack},
    {0, kKeyOther, Command::kRefuse},
};

// Both parts must match, so Ctrl-D accepts only after Ctrl-K.
const KeyBinding* FindBinding(int prefix, int key) {
  for (const KeyBinding& b : kKeyTable) {
    if (b.prefix == prefix && b.key == key) return &b;
  }
  return nullptr;
}

// Key 0 matches too, as one-key entries have prefix 0; Dispatch then drops it with nothing
// pending.
bool IsPrefix(int key) {
  for (const KeyBinding& b : kKeyTable) {
    if (b.prefix == key) return true;
  }
  return false;
}

}  // namespace

std::span<const KeyBinding> KeyTable() { return kKeyTable; }

Step KeyDispatcher::Dispatch(int key, KeyTarget& target) {
  // With Ctrl-K pending, another Ctrl-K is looked up as a second key and dropped.
  if (prefix_ == 0 && IsPrefix(key)) {
    prefix_ = key;
    return Step::kStay;
  }
  const KeyBinding* binding = FindBinding(prefix_, key);
  const bool second_key = prefix_ != 0;
  // Cleared whether or not a binding was found, so an unknown second key ends the sequence.
  prefix_ = 0;
  if (binding != nullptr) return target.Perform(binding->command);
  if (second_key || key < 0 || key >= kFirstSpecialKey) return Step::kStay;
  // ASCII's control characters are no input; any other character goes to
  // the field, which may refuse it (one the locale cannot show, say).
  if (key < 0x80 && !std::iswprint(static_cast<wint_t>(key))) {
    return Step::kStay;
  }
  return target.Type(static_cast<wchar_t>(key));
}

}  // namespace daytag
