// The progress line's timing on a clock the test turns, against a console
// that is a terminal or not.
#include "daytag/core/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace daytag {
namespace {

class StatusConsole : public Console {
 public:
  explicit StatusConsole(bool terminal) : terminal_(terminal) {}
  void WriteLine(std::string_view text) override {
    events.push_back("line " + std::string(text));
  }
  void ClearScreen() override {}
  bool IsTerminal() override { return terminal_; }
  void ShowStatus(std::string_view text) override {
    events.push_back("show " + std::string(text));
  }
  void ClearStatus() override { events.push_back("clear"); }
  std::vector<std::string> events;

 private:
  bool terminal_;
};

TEST(ProgressTest, ShowsAfterASecondAtMostTenTimesASecondAndClearsOnce) {
  StatusConsole console(true);
  std::int64_t now = 5000;
  Progress progress(&console, [&now] { return now; });
  progress.Start(300);
  // (time since the start in ms, files done)
  const std::vector<std::pair<std::int64_t, std::size_t>> steps = {
      {0, 0}, {999, 1}, {1000, 2}, {1050, 3}, {1099, 4}, {1100, 5}, {1250, 6},
  };
  for (auto [at, done] : steps) {
    now = 5000 + at;
    progress.Step(done, std::string("F").append(std::to_string(done)) + ".QWK");
  }
  progress.Clear();
  progress.Clear();
  EXPECT_EQ(console.events, (std::vector<std::string>{
                                "show 2 of 300 files done, now F2.QWK",
                                "show 5 of 300 files done, now F5.QWK",
                                "show 6 of 300 files done, now F6.QWK",
                                "clear",
                            }));
}

// An undo counts its journal's steps, not files.
TEST(ProgressTest, AnUndoCountsSteps) {
  StatusConsole console(true);
  std::int64_t now = 0;
  Progress progress(&console, [&now] { return now; });
  progress.Start(3, "steps");
  now = 1000;
  progress.Step(1, "mail/KORJUL04.QWK");
  EXPECT_EQ(console.events, (std::vector<std::string>{
                                "show 1 of 3 steps done, now mail/KORJUL04.QWK",
                            }));
}

TEST(ProgressTest, NothingAtAllWhenTheConsoleIsNoTerminal) {
  StatusConsole console(false);
  std::int64_t now = 0;
  Progress progress(&console, [&now] { return now; });
  progress.Start(10);
  for (std::size_t i = 0; i < 10; ++i) {
    now += 500;
    progress.Step(i, "A.QWK");
  }
  progress.Clear();
  EXPECT_TRUE(console.events.empty());
}

TEST(ProgressTest, AShortRunNeverShowsAndClearsNothing) {
  StatusConsole console(true);
  std::int64_t now = 0;
  {
    Progress progress(&console, [&now] { return now; });
    progress.Start(3);
    for (std::size_t i = 0; i < 3; ++i) progress.Step(i, "A.QWK");
  }
  EXPECT_TRUE(console.events.empty());
}

// A watch's line is shown at once, follows its count at most ten times a
// second while files come, and shows the latest count when the watch waits.
TEST(ProgressTest, TheWatchLineFollowsItsCountAndCatchesUpWhenIdle) {
  StatusConsole console(true);
  std::int64_t now = 0;
  Progress progress(&console, [&now] { return now; });
  progress.Watch("mail/*.QWK");
  for (const char* name : {"A.QWK", "B.QWK", "C.QWK"}) {
    now += 40;
    progress.Handled(name);
  }
  progress.Idle();
  progress.Idle();  // nothing new
  now += 500;
  progress.Handled("D.QWK");
  progress.Clear();
  EXPECT_EQ(console.events,
            (std::vector<std::string>{
                "show watching mail/*.QWK: 0 handled",
                "show watching mail/*.QWK: 3 handled, last C.QWK",
                "show watching mail/*.QWK: 4 handled, last D.QWK",
                "clear",
            }));
  // The rest of a watch's run shows nothing of the run's own line.
  progress.Step(5, "E.QWK");
  EXPECT_EQ(console.events.size(), 4u);
}

}  // namespace
}  // namespace daytag
