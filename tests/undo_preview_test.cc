// What an undo's preview (a dry run) reads of the journal and what it
// changes on disk: nothing, not even a file opened for writing; and the
// journals an undo refuses, which its preview refuses alike.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "daytag/preview/preview_env.h"
#include "daytag/undo/undo.h"
#include "tests/test_support.h"
#include "tests/undo_fixture.h"

namespace daytag {
namespace {

using testing::Facts;
using testing::Id;
using testing::ListDir;
using testing::ReadFile;
using testing::UndoTest;
using testing::WriteFile;

// What the kernel tells of changes in the folders from now on: a file
// opened for writing and closed, written, made, removed or renamed.
class FolderChanges {
 public:
  explicit FolderChanges(const std::vector<std::string>& folders)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& f : folders) {
      EXPECT_GE(inotify_add_watch(fd_, f.c_str(),
                                  IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE |
                                      IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO),
                0)
          << f;
    }
  }
  ~FolderChanges() { close(fd_); }
  FolderChanges(const FolderChanges&) = delete;
  FolderChanges& operator=(const FolderChanges&) = delete;

  // The names changed so far (the kernel queues an event before the call
  // that caused it returns).
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        names.emplace_back(e->len > 0 ? e->name : "");
        p += sizeof(inotify_event) + e->len;
      }
    }
    return names;
  }

 private:
  int fd_;
};

TEST_F(UndoTest, ADryRunShowsEveryStepAndChangesNothing) {
  Put(Src("KORVELIN.QWK"), "taken");
  Put(Src("KORJUL04.QWK"), "kor");
  Put(Src("ABJUL04.QWK"), "ab");
  Put(Dst("ABJUL04.QWK"), "ab");
  Journal({
      "rename " + Src("KORVELIN.QWK") + " " + Src("KORJUL04.QWK") + " " +
          Id(Src("KORJUL04.QWK")),
      "rename " + Src("AB.QWK") + " " + Src("ABJUL04.QWK") + " " +
          Id(Dst("ABJUL04.QWK")),
      "move " + Src("ABJUL04.QWK") + " " + Dst("ABJUL04.QWK") + " " +
          Facts(Dst("ABJUL04.QWK")),
  });
  ASSERT_EQ(unlink(Src("ABJUL04.QWK").c_str()), 0);
  std::string journal_before = ReadFile(journal_);
  std::vector<std::string> src_before = ListDir(src_);

  PreviewEnv preview(DosEnv::Default());
  FolderChanges changes({root_.path(), src_, dst_});
  EXPECT_EQ(Undo(preview, /*dry_run=*/true), UndoEnd::kTakenBack);
  // Not even opened for writing: a close after writing is a change.
  EXPECT_EQ(changes.Names(), std::vector<std::string>{});
  EXPECT_EQ(ListDir(src_), src_before);
  EXPECT_EQ(ListDir(dst_), std::vector<std::string>{"ABJUL04.QWK"});
  EXPECT_TRUE(console_.lines.empty());
  EXPECT_EQ(preview_,
            (std::vector<std::string>{
                Dst("ABJUL04.QWK") + " -> " + Src("ABJUL04.QWK"),
                Src("ABJUL04.QWK") + " -> " + Src("AB.QWK"),
                Src("KORJUL04.QWK") + " -> " + Src("KORVELIN.QWK") + ": " +
                    Src("KORVELIN.QWK") + " is taken, left as it is",
            }));
  EXPECT_EQ(ReadFile(journal_), journal_before);
}

TEST_F(UndoTest, AJournalThatCannotBeUsedChangesNothing) {
  struct Case {
    std::string text;  // "" with no file: missing
    bool exists;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"", false,
       "Unable to read the journal " + journal_ +
           " (error 2). Terminating program..."},
      {"", true, "The journal " + journal_ + " holds no run to take back"},
      {"run t daytag\nrename " + Src("A") + "\n", true,
       "The journal " + journal_ +
           " is damaged at line 2. Terminating program..."},
      // A journal of an earlier daytag: no folders, no identities.
      {"run t /home daytag\n", true,
       "The journal " + journal_ +
           " was written by an earlier daytag and names neither the run's "
           "folders nor its files' identities, which an undo checks: "
           "nothing was taken back. Terminating program..."},
  };
  Put(Src("B"), "b");
  for (const Case& c : cases) {
    unlink(journal_.c_str());
    if (c.exists)
      WriteFile(journal_,
                c.text + "rename " + Src("A") + " " + Src("B") + "\n");
    if (c.exists && c.text.empty()) WriteFile(journal_, "");
    console_.lines.clear();
    EXPECT_EQ(Undo(), UndoEnd::kNotAll);
    EXPECT_EQ(console_.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(ListDir(src_), std::vector<std::string>{"B"});
  }
}

// A preview reads the journal only, but refuses every journal the undo
// refuses, with the same line: one it may not write, one others may write.
TEST_F(UndoTest, APreviewRefusesTheJournalsTheUndoRefuses) {
  const struct {
    const char* label;
    mode_t mode;
    const char* refusal;  // "" when the journal is taken
  } cases[] = {
      {"the user's own", 0600, ""},
      {"read-only", 0400, " (error 5)"},
      {"others may write it", 0620,
       " (error 5): other users may write it or its folder"},
  };
  Put(Src("KORJUL04.QWK"), "kor");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Journal({"rename " + Src("KORVELIN.QWK") + " " + Src("KORJUL04.QWK") + " " +
             Id(Src("KORJUL04.QWK"))});
    ASSERT_EQ(chmod(journal_.c_str(), c.mode), 0);
    const std::string before = ReadFile(journal_);
    for (bool dry_run : {true, false}) {
      console_.lines.clear();
      PreviewEnv preview(DosEnv::Default());
      if (*c.refusal == '\0') {
        // Taken: the preview shows the step, and only reads.
        if (dry_run) {
          EXPECT_EQ(Undo(preview, true), UndoEnd::kTakenBack);
        }
        continue;
      }
      EXPECT_EQ(dry_run ? Undo(preview, true) : Undo(), UndoEnd::kNotAll);
      EXPECT_EQ(console_.lines, std::vector<std::string>{
                                    "Unable to read the journal " + journal_ +
                                    c.refusal + ". Terminating program..."});
    }
    EXPECT_EQ(ReadFile(journal_), before);
    EXPECT_EQ(ListDir(src_), std::vector<std::string>{"KORJUL04.QWK"});
  }
}

}  // namespace
}  // namespace daytag
