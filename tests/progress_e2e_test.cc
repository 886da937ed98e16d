// The progress line of the built daytag on a long run, in a tmux terminal
// and on a pipe. The run's log goes to standard output, into a reader that
// takes it in portions the test hands out, so the run lasts as long as the
// test lets it and halts with its line on the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::kBannerText;
using testing::LetterName;
using testing::Lines;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

constexpr int kFiles = 3000;
constexpr const char* kProgressMark = " files done, now ";

bool WaitFor(const std::function<bool()>& ready, int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

class ProgressE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((dir_ / "T").c_str(), 0755), 0);
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = LetterName(i, "X.QWK");
      WriteFile(dir_ / ("T/" + name), "x");
      SetLocalMtime(dir_ / ("T/" + name), 1992, 7, 4);
    }
    ASSERT_EQ(mkfifo((dir_ / "ctl").c_str(), 0600), 0);
  }
  void TearDown() override { Tmux({"kill-server"}); }

  ProcessResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"-u", "-S", dir_ / "tmux.sock", "-f", "/dev/null"});
    ProcessOptions options;
    options.env = {{"LC_ALL", "C.UTF-8"}};
    options.unset_env = {"TMUX"};
    return RunProgram("tmux", args, options);
  }

  // daytag on T/*.QWK in a fresh 80 x 25 terminal; its standard error goes
  // to the terminal, or to the file err when stderr_to_file.
  void Start(bool stderr_to_file) {
    WriteFile(dir_ / "run.sh",
              "cd '" + dir_.path() +
                  "' || exit 99\n"
                  "TERM=tmux-256color '" DAYTAG_BIN "' 'T/*.QWK' /L= " +
                  (stderr_to_file ? "2> err " : "") +
                  "| while :; do\n"
                  "  read -r n < ctl || continue\n"
                  "  if [ \"$n\" = all ]; then exec cat > /dev/null; fi\n"
                  "  head -c \"$n\" > /dev/null\n"
                  "done\n"
                  "echo END > done\n"
                  "exec cat\n");
    ProcessResult r = Tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s",
                            "run", "sh " + (dir_ / "run.sh")});
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }

  // Lets the reader take bytes more of the log ("all": the rest). False
  // when the reader is gone.
  bool Release(const std::string& bytes) {
    bool sent = false;
    WaitFor(
        [&] {
          int fd = open((dir_ / "ctl").c_str(), O_WRONLY | O_NONBLOCK);
          if (fd < 0) return false;
          std::string line = bytes + "\n";
          sent = write(fd, line.data(), line.size()) ==
                 static_cast<ssize_t>(line.size());
          close(fd);
          return true;
        },
        30000);
    return sent;
  }

  std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "run"}).out; }
  bool Done() { return ReadFile(dir_ / "done") == "END\n"; }

  TempDir dir_;
};

TEST_F(ProgressE2eTest, TheLineAppearsOnALongRunAndIsGoneAtTheEnd) {
  Start(/*stderr_to_file=*/false);
  ASSERT_TRUE(WaitFor(
      [&] { return Screen().find("DAYTAG - The") != std::string::npos; },
      30000))
      << Screen();
  // Portion by portion until the run has lasted a second and shows where
  // it is; it halts on the next full pipe with the line on the screen.
  bool seen = false;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!seen && std::chrono::steady_clock::now() < give_up) {
    ASSERT_TRUE(Release("8192"));
    seen = WaitFor(
        [&] { return Screen().find(kProgressMark) != std::string::npos; }, 300);
  }
  ASSERT_TRUE(seen) << Screen();
  std::vector<std::string> rows = Lines(Screen());
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], "DAYTAG - The Datemark Utility. Version 1.05");
  const std::string& line = rows[3];
  ASSERT_NE(line.find(" of 3000 files done, now "), std::string::npos)
      << Screen();
  EXPECT_EQ(line.substr(line.size() - 5), "X.QWK") << line;

  ASSERT_TRUE(Release("all"));
  ASSERT_TRUE(WaitFor([&] { return Done(); }, 60000)) << Screen();
  std::string screen = Screen();
  EXPECT_EQ(screen.find(kProgressMark), std::string::npos) << screen;
  rows = Lines(screen);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[2],
            "DAYTAG project's source repository (see the README that comes "
            "with it)");
  for (std::size_t i = 3; i < rows.size(); ++i) EXPECT_EQ(rows[i], "") << i;
}

TEST_F(ProgressE2eTest, NothingOfItOnAPipe) {
  Start(/*stderr_to_file=*/true);
  ASSERT_TRUE(
      WaitFor([&] { return ReadFile(dir_ / "err") == kBannerText; }, 30000));
  // The same long run, held for more than a second, then let go.
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    ASSERT_TRUE(Release("8192"));
    ASSERT_FALSE(
        WaitFor([&] { return ReadFile(dir_ / "err") != kBannerText; }, 300))
        << ReadFile(dir_ / "err");
  }
  ASSERT_TRUE(Release("all"));
  ASSERT_TRUE(WaitFor([&] { return Done(); }, 60000)) << Screen();
  EXPECT_EQ(ReadFile(dir_ / "err"), kBannerText);
}

}  // namespace
}  // namespace daytag
