// The entry form's keys: one table maps each key (or Ctrl-K and a second
// key) to a command, and one dispatcher hands each key read to the form as
// a command or a typed character and returns what the loop does next.
#ifndef DAYTAG_SETUP_ENTRY_KEYS_H_
#define DAYTAG_SETUP_ENTRY_KEYS_H_

#include <span>

namespace daytag {

// A key as the form sees it: a character (its code, below kFirstSpecialKey)
// or one of the keys below, whatever the terminal sends for it.
enum SpecialKey : int {
  kFirstSpecialKey = 0x200000,  // above every character code
  kKeyF10 = kFirstSpecialKey,
  kKeyCtrlEnter,
  kKeyBreak,
  kKeyEnter,  // the keypad's Enter
  kKeyBackTab,
  kKeyUp,
  kKeyDown,
  kKeyCtrlPgUp,
  kKeyCtrlPgDn,
  kKeyLeft,
  kKeyRight,
  kKeyHome,
  kKeyEnd,
  kKeyCtrlLeft,
  kKeyCtrlRight,
  kKeyInsert,
  kKeyDelete,
  kKeyBackspace,
  kKeyOther,   // a key or sequence of the terminal the form has no use for
  kKeyResize,  // no key: the terminal changed its size
};

enum class Command {
  kAccept,
  kAbort,
  kNextField,
  kPrevField,
  kUpField,
  kDownField,
  kFirstField,
  kLastField,
  kCharLeft,
  kCharRight,
  kFieldStart,
  kFieldEnd,
  kWordLeft,
  kWordRight,
  kInsertToggle,
  kDeleteChar,
  kDeleteBack,
  kRefuse,  // a key the form has no use for: the bell, nothing else
  // No command: how many there are, kept after the last of them so that a
  // check of every command meets one added later.
  kCount,
};

struct KeyBinding {
  int prefix;  // 0, or the first key of a two-key command
  int key;
  Command command;
};

// Every binding of the form.
std::span<const KeyBinding> KeyTable();

// What the loop does after a key.
enum class Step { kStay, kAccepted, kAborted };

// The form as the dispatcher drives it.
class KeyTarget {
 public:
  virtual ~KeyTarget() = default;
  virtual Step Perform(Command command) = 0;
  // A character typed into the field in hand (never one of ASCII's control
  // characters).
  virtual Step Type(wchar_t wc) = 0;
};

// Turns keys into commands, one key at a time, keeping a pending Ctrl-K.
class KeyDispatcher {
 public:
  // Hands key to target as its bound command, or as a typed character when
  // no binding takes it and it is no control character of ASCII (nor a
  // SpecialKey); a key that starts a
  // two-key command waits for the second, and a second key that completes
  // none is dropped. kStay for every key that the target does not get.
  Step Dispatch(int key, KeyTarget& target);

 private:
  int prefix_ = 0;
};

}  // namespace daytag

#endif  // DAYTAG_SETUP_ENTRY_KEYS_H_
