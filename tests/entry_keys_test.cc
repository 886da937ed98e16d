// The entry form's key dispatch: each key (or Ctrl-K pair) reaches the form
// as its command or as a typed character, and the form's answer is what the
// loop does next.
#include "setup/entry_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

namespace daytag {
namespace {

// Feeds key codes to a KeyDispatcher and checks both what reaches its KeyTarget and the Step that
// comes back. RecordingTarget logs commands and typed characters as text in one list, so their
// relative order is compared too. The first test runs a table of key sequences, and the second
// walks KeyTable() itself, so that new bindings and commands are covered without a new case. Ctrl
// keeps the low five bits of a letter: 'K' is 0x4B and becomes 0x0B.
constexpr int Ctrl(char c) { return c & 0x1f; }

// Records what it gets; Accept and Abort end the form.
class RecordingTarget : public KeyTarget {
 public:
  Step Perform(Command command) override {
    // The prefix keeps a command apart from a character with the same number.
    got.push_back("cmd" + std::to_string(static_cast<int>(command)));
    if (command == Command::kAccept) return Step::kAccepted;
    if (command == Command::kAbort) return Step::kAborted;
    return Step::kStay;
  }
  Step Type(wchar_t wc) override {
    got.push_back("type" + std::to_string(static_cast<int>(wc)));
    return Step::kStay;
  }
  std::vector<std::string> got;
};

// Must build the same text as RecordingTarget::Perform, or every expected command stops matching.
std::string Cmd(Command c) {
  return "cmd" + std::to_string(static_cast<int>(c));
}
std::string Typed(wchar_t c) {
  return "type" + std::to_string(static_cast<int>(c));
}

TEST(KeyDispatchTest, KeysBecomeCommandsOrTypedCharacters) {
  const struct {
    const char* what;
    std::vector<int> keys;
    std::vector<std::string> got;
    // The answer to the final key only; answers to earlier keys are not compared.
    Step last;
  } cases[] = {
      {"F10", {kKeyF10}, {Cmd(Command::kAccept)}, Step::kAccepted},
      {"Ctrl-Enter", {kKeyCtrlEnter}, {Cmd(Command::kAccept)}, Step::kAccepted},
      {"Ctrl-K Ctrl-D",
       {Ctrl('K'), Ctrl('D')},
       {Cmd(Command::kAccept)},
       Step::kAccepted},
      {"Ctrl-K Ctrl-Q",
       {Ctrl('K'), Ctrl('Q')},
       {Cmd(Command::kAccept)},
       Step::kAccepted},
      {"Ctrl-K alone waits", {Ctrl('K')}, {}, Step::kStay},
      {"Ctrl-K and a key it does not pair with: both dropped",
       {Ctrl('K'), 'x', 'y'},
       {Typed(L'y')},
       Step::kStay},
      {"Ctrl-K Esc is no abort", {Ctrl('K'), 0x1b}, {}, Step::kStay},
      {"Esc", {0x1b}, {Cmd(Command::kAbort)}, Step::kAborted},
      {"Ctrl-C", {Ctrl('C')}, {Cmd(Command::kAbort)}, Step::kAborted},
      {"Break", {kKeyBreak}, {Cmd(Command::kAbort)}, Step::kAborted},
      {"Enter, Tab and the keypad's Enter",
       {'\r', '\n', '\t', kKeyEnter},
       {Cmd(Command::kNextField), Cmd(Command::kNextField),
        Cmd(Command::kNextField), Cmd(Command::kNextField)},
       Step::kStay},
      {"field moves",
       {kKeyBackTab, kKeyUp, kKeyDown, kKeyCtrlPgUp, kKeyCtrlPgDn},
       {Cmd(Command::kPrevField), Cmd(Command::kUpField),
        Cmd(Command::kDownField), Cmd(Command::kFirstField),
        Cmd(Command::kLastField)},
       Step::kStay},
      {"editing keys",
       {kKeyLeft, kKeyRight, kKeyHome, kKeyEnd, kKeyCtrlLeft, kKeyCtrlRight,
        kKeyInsert, kKeyDelete},
       {Cmd(Command::kCharLeft), Cmd(Command::kCharRight),
        Cmd(Command::kFieldStart), Cmd(Command::kFieldEnd),
        Cmd(Command::kWordLeft), Cmd(Command::kWordRight),
        Cmd(Command::kInsertToggle), Cmd(Command::kDeleteChar)},
       Step::kStay},
      {"three Backspaces",
       {kKeyBackspace, Ctrl('H'), 0x7f},
       {Cmd(Command::kDeleteBack), Cmd(Command::kDeleteBack),
        Cmd(Command::kDeleteBack)},
       Step::kStay},
      {"printable characters, blank, '+' and '-' included",
       {'a', ' ', '+', '-', 0xE9, 0x7528},
       {Typed(L'a'), Typed(L' '), Typed(L'+'), Typed(L'-'), Typed(0xE9),
        Typed(0x7528)},
       Step::kStay},
      // The field refuses it with the bell: nothing typed goes unnoticed.
      {"a character beyond ASCII that cannot be printed goes to the field",
       {0x85},
       {Typed(0x85)},
       Step::kStay},
      {"control characters do nothing", {Ctrl('A'), 0x1c}, {}, Step::kStay},
      // Another key of the terminal rings the bell; after Ctrl-K it is
      // dropped as any key that completes no pair.
      {"keys the form has no use for are refused",
       {kKeyOther, Ctrl('K'), kKeyOther},
       {Cmd(Command::kRefuse)},
       Step::kStay},
  };
  // Which characters count as printable depends on LC_CTYPE, and the table expects 0xE9 and 0x7528
  // to be typed. Without this locale on the machine the test stops here, before any case runs.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const auto& c : cases) {
    // A dispatcher remembers a pending Ctrl-K between calls. A new one for each case keeps "Ctrl-K
    // alone waits" from swallowing the first key of the case after it.
    KeyDispatcher dispatcher;
    RecordingTarget target;
    Step last = Step::kStay;
    for (int key : c.keys) last = dispatcher.Dispatch(key, target);
    EXPECT_EQ(target.got, c.got) << c.what;
    EXPECT_EQ(last, c.last) << c.what;
  }
  // The locale belongs to the whole process, so it is put back for later tests. Failed EXPECTs
  // above do not return, so this line is still reached.
  std::setlocale(LC_CTYPE, "C");
}

TEST(KeyDispatchTest, EveryKeyBoundOnceAndEveryCommandReachable) {
  for (const KeyBinding& a : KeyTable()) {
    int same = 0;
    for (const KeyBinding& b : KeyTable()) {
      // Adds 1 when prefix and key both match. Each binding matches itself, so 1 means unique, and
      // a pair bound twice counts 2 at both entries.
      same += a.prefix == b.prefix && a.key == b.key;
    }
    EXPECT_EQ(same, 1) << a.prefix << " " << a.key;
    // kCount is the bound of the loop below, not a command a key may carry.
    EXPECT_NE(a.command, Command::kCount) << a.prefix << " " << a.key;
  }
  // Every command up to kCount, a command added later among them: some
  // binding reaches it, and dispatching that binding performs it.
  for (int i = 0; i < static_cast<int>(Command::kCount); ++i) {
    const auto command = static_cast<Command>(i);
    // Takes the first binding in table order; further keys for the same command are not dispatched
    // here. The iterators come from separate KeyTable() calls, so each call must give the same
    // sequence.
    const auto binding = std::find_if(
        KeyTable().begin(), KeyTable().end(),
        [command](const KeyBinding& b) { return b.command == command; });
    // Has to stop the test, since the binding is dereferenced below.
    ASSERT_NE(binding, KeyTable().end()) << "command " << i;
    KeyDispatcher dispatcher;
    RecordingTarget target;
    // A prefix of 0 marks a single key. Otherwise the prefix goes first, and it must record
    // nothing itself, because the list is expected to hold exactly one command.
    if (binding->prefix != 0) dispatcher.Dispatch(binding->prefix, target);
    dispatcher.Dispatch(binding->key, target);
    EXPECT_EQ(target.got, std::vector<std::string>{Cmd(command)})
        << "command " << i;
  }
}

}  // namespace
}  // namespace daytag
