// The fixture of the undo's tests: SRC/ and DST/ in a scratch root, the
// journal J beside them, and the run's journal lines as a run writes them.
#ifndef DAYTAG_TESTS_UNDO_FIXTURE_H_
#define DAYTAG_TESTS_UNDO_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "daytag/core/change_recorder.h"
#include "daytag/records/journal_lines.h"
#include "daytag/undo/undo.h"
#include "host/dos_env.h"
#include "tests/recording_console.h"
#include "tests/test_support.h"

namespace daytag::testing {

// The size, time, device and inode fields a copy or move line gives path.
inline std::string Facts(const std::string& path) {
  Change c{ChangeKind::kMove, "x", "y", 0, {}, {}, false, false, {}, false};
  EXPECT_EQ(ReadChangeFacts(*DosEnv::Default(), path, &c), kDosOk) << path;
  return FormatChange(c).substr(std::string("move x y ").size());
}

// The device and inode fields a rename line gives path.
inline std::string Id(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
}

inline std::string Mode(const std::string& path) {
  struct stat st;
  stat(path.c_str(), &st);
  return std::to_string(st.st_mode & 0777);
}

// SRC/ and DST/ in a scratch root; the journal J beside them.
class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(src_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dst_.c_str(), 0755), 0);
  }

  std::string Src(const std::string& n) const { return src_ + n; }
  std::string Dst(const std::string& n) const { return dst_ + n; }

  // A file as a run left it, with a fixed stamp.
  void Put(const std::string& path, const std::string& contents) {
    WriteFile(path, contents);
    SetLocalMtime(path, 1992, 7, 4);
  }

  // The run's header, its folders SRC/ and DST/.
  std::string Header() const {
    return "run 2026-12-22T10:00:00 " + root_.path() + " " + src_ + " " + dst_ +
           " daytag SRC/*.QWK\n";
  }

  // The journal: an older block, then the run's block with these lines.
  void Journal(const std::vector<std::string>& lines) {
    std::string text = kOlder;
    text += Header();
    for (const std::string& l : lines) text += l + "\n";
    WriteFile(journal_, text);
    chmod(journal_.c_str(), 0600);
  }

  UndoEnd Undo(DosEnv& env, bool dry_run = false) {
    UndoOutput out;
    out.console = &console_;
    out.preview = [this](std::string_view l) { preview_.emplace_back(l); };
    return UndoLastRun(env, journal_, dry_run, out, DosEnv::Default());
  }
  UndoEnd Undo(bool dry_run = false) {
    return Undo(*DosEnv::Default(), dry_run);
  }

  static constexpr const char* kOlder =
      "run 2026-12-21T10:00:00 /nowhere /nowhere/OLD/ daytag OLD/*.QWK\n"
      "rename /nowhere/OLD/A.QWK /nowhere/OLD/ADEC21.QWK 1 2\n";

  // The kill walk's count of calls, and whether the move back crossed.
  int calls_ = 0;
  bool crossed_ = false;

  TempDir root_;
  std::string src_ = root_ / "SRC/";
  std::string dst_ = root_ / "DST/";
  std::string journal_ = root_ / "J";
  RecordingConsole console_;
  std::vector<std::string> preview_;
};

}  // namespace daytag::testing

#endif  // DAYTAG_TESTS_UNDO_FIXTURE_H_
