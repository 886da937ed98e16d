// The POSIX host's confinement (Landlock), in a child process each: what
// a confined process can still do inside the folders and files of its
// plan, and what it is refused outside them.
#include "host/posix/landlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/dos_env.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::TempDir;
using testing::WriteFile;

// One call of the confined child: 0 when it succeeds, else its errno.
struct Call {
  // Printed only when the result differs from expected, so it words the outcome the row looks for,
  // not the action alone.
  const char* what;
  // Runs in the child after it has confined itself. The tests capture their paths by value, and
  // only the returned int gets back to the parent; anything else the function changes in memory
  // stays in the child.
  std::function<int()> run;
  int expected;  // 0 or the errno
};

// For calls that give a negative value on failure. errno has to be taken at once, before another
// library call can overwrite it.
int Result(int rc) { return rc < 0 ? errno : 0; }

// Opening is the whole check: nothing is read or written through the descriptor. The mode 0644
// counts only when flags holds O_CREAT.
int OpenAndClose(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

int Rename(const std::string& from, const std::string& to) {
  return Result(rename(from.c_str(), to.c_str()));
}

int Unlink(const std::string& path) { return Result(unlink(path.c_str())); }

// The child confines itself by confine (after fork: the handles it opens
// are the child's), then makes each call and sends back its result. The
// parent compares the protection got and the calls, one by one.
class ConfineTest : public ::testing::Test {
 protected:
  // Runs in the unconfined test process, so the files on both sides exist before a child is held.
  // A refusal outside can then be told from a missing file: EACCES, not ENOENT.
  void SetUp() override {
    if (landlock::KernelAbi() < 1) {
      GTEST_SKIP() << "this kernel offers no Landlock (or it is off)";
    }
    inside_ = dir_ / "inside/";
    outside_ = dir_ / "outside/";
    ASSERT_EQ(mkdir(inside_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(outside_.c_str(), 0755), 0);
    WriteFile(inside_ + "A.TXT", "a");
    WriteFile(inside_ + "C.TXT", "c");
    WriteFile(outside_ + "SECRET.TXT", "s");
    // The link lies inside but its target lies outside, so opening it shows whether the hold
    // follows the file reached or the name used.
    ASSERT_EQ(symlink((outside_ + "SECRET.TXT").c_str(),
                      (inside_ + "LINK.TXT").c_str()),
              0);
  }

  // Forks, because a Landlock restriction cannot be lifted from a process again: the test process
  // stays free for the next child and for cleaning up. Results travel over a pipe as raw ints, the
  // protection in slot 0 and call i in slot i + 1. The calls run in list order on the same
  // folders, so a call may depend on what an earlier one left.
  void ExpectCalls(const std::function<Confinement()>& confine,
                   const std::vector<Call>& calls,
                   Protection expected = Protection::kConfined) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      std::vector<int> results;
      results.push_back(static_cast<int>(confine().protection));
      for (const Call& call : calls) results.push_back(call.run());
      const auto bytes = static_cast<ssize_t>(results.size() * sizeof(int));
      // Ten calls make eleven ints, 44 bytes where an int has four, which one write puts in the
      // pipe without waiting for the reader. _exit ends the child without running the destructors
      // and exit handlers it inherited from the test process.
      _exit(write(fds[1], results.data(), static_cast<std::size_t>(bytes)) ==
                    bytes
                ? 0
                : 1);
    }
    // The parent must drop its own write end, or read would never see the end of the pipe when the
    // child dies early, and the loop below would hang.
    close(fds[1]);
    std::vector<int> results(calls.size() + 1, -1);
    const auto want = static_cast<ssize_t>(results.size() * sizeof(int));
    ssize_t got = 0;
    // A read may return fewer bytes than asked, so got counts bytes and the next read continues
    // there. End of pipe or an error leaves got below want, which the check after waitpid reports.
    while (got < want) {
      const ssize_t n =
          read(fds[0], reinterpret_cast<char*>(results.data()) + got,
               static_cast<std::size_t>(want - got));
      if (n <= 0) break;
      got += n;
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, want);
    // Fatal, since the results of the calls mean nothing under another protection than the one
    // expected. The calls themselves are compared with EXPECT_EQ, so one mismatch does not hide
    // the next.
    ASSERT_EQ(results[0], static_cast<int>(expected))
        << "the protection the child got";
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(results[i + 1], calls[i].expected) << calls[i].what;
    }
  }

  // The host's confinement to folders opened through it, each with reach.
  static std::function<Confinement()> FolderPlan(
      const std::vector<std::string>& folders, Reach reach) {
    // The folders and reach are copied into the closure, and nothing is opened until the child
    // calls it.
    return [folders, reach] {
      ConfinePlan plan;
      for (const std::string& folder : folders) {
        DosDir d = kNoDir;
        if (DosEnv::Default()->OpenDir(folder, &d) == kDosOk) {
          // A rule names either a folder or an open file; the unused side holds its "no" value,
          // here kNoHandle.
          plan.rules.push_back({d, kNoHandle, reach});
        }
      }
      return DosEnv::Default()->Confine(plan);
    };
  }

  TempDir dir_;
  std::string inside_;
  std::string outside_;
};

// The order matters: B.TXT exists only after the rename of A.TXT, and is then removed, so the
// rename out of the folder uses C.TXT.
TEST_F(ConfineTest, AChangedFolderIsTheOnlyOneReached) {
  const std::string in = inside_;
  const std::string out = outside_;
  ExpectCalls(
      FolderPlan({in}, Reach::kChange),
      {
          {"a file inside opens",
           [=] { return OpenAndClose(in + "A.TXT", O_RDWR); }, 0},
          {"a file inside is renamed",
           [=] { return Rename(in + "A.TXT", in + "B.TXT"); }, 0},
          {"a file inside is made",
           [=] { return OpenAndClose(in + "NEW.TXT", O_CREAT | O_WRONLY); }, 0},
          {"a file inside is removed", [=] { return Unlink(in + "B.TXT"); }, 0},
          {"a folder inside is made",
           [=] { return Result(mkdir((in + "SUB").c_str(), 0755)); }, 0},
          {"a file outside is refused",
           [=] { return OpenAndClose(out + "SECRET.TXT", O_RDONLY); }, EACCES},
          {"a link leading outside is refused",
           [=] { return OpenAndClose(in + "LINK.TXT", O_RDONLY); }, EACCES},
          {"a rename out of the folder is refused",
           [=] { return Rename(in + "C.TXT", out + "C.TXT"); }, EACCES},
          {"a file outside is not made",
           [=] { return OpenAndClose(out + "NEW.TXT", O_CREAT | O_WRONLY); },
           EACCES},
          {"a file outside is not removed",
           [=] { return Unlink(out + "SECRET.TXT"); }, EACCES},
      });
}

// Each change is refused, so A.TXT is still there for every later call and the expected error
// stays EACCES.
TEST_F(ConfineTest, AReadFolderChangesNothing) {
  const std::string in = inside_;
  ExpectCalls(
      FolderPlan({in}, Reach::kRead),
      {
          {"a file inside is read",
           [=] { return OpenAndClose(in + "A.TXT", O_RDONLY); }, 0},
          {"the folder is listed",
           [=] { return OpenAndClose(in, O_RDONLY | O_DIRECTORY); }, 0},
          {"a file inside is not written",
           [=] { return OpenAndClose(in + "A.TXT", O_WRONLY); }, EACCES},
          {"a file inside is not renamed",
           [=] { return Rename(in + "A.TXT", in + "B.TXT"); }, EACCES},
          {"a file inside is not made",
           [=] { return OpenAndClose(in + "NEW.TXT", O_CREAT | O_WRONLY); },
           EACCES},
          {"a file inside is not removed", [=] { return Unlink(in + "A.TXT"); },
           EACCES},
      });
}

// The second rename needs the first to have moved C.TXT. The last one succeeds because rename
// moves the link itself and does not open its target.
TEST_F(ConfineTest, RenamesGoBetweenChangedFolders) {
  const std::string in = inside_;
  const std::string out = outside_;
  ExpectCalls(
      FolderPlan({in, out}, Reach::kChange),
      {
          {"a rename into the other folder",
           [=] { return Rename(in + "C.TXT", out + "C.TXT"); }, 0},
          {"and back", [=] { return Rename(out + "C.TXT", in + "C.TXT"); }, 0},
          {"a rename of a link into the other folder",
           [=] { return Rename(in + "LINK.TXT", out + "LINK.TXT"); }, 0},
      });
}

// The rule is built from a handle opened before the confinement, yet the file can be opened anew
// by its path afterwards. The folder gets no rule of its own, so listing it or creating in it
// fails.
TEST_F(ConfineTest, AFileOpenedBeforeIsTheOnlyOneReached) {
  const std::string in = inside_;
  ExpectCalls(
      [in] {
        ConfinePlan plan;
        DosHandle h = kNoHandle;
        if (DosEnv::Default()->Open(in + "A.TXT", OpenMode::kReadWrite, &h) ==
            kDosOk) {
          plan.rules.push_back({kNoDir, h, Reach::kFile});
        }
        return DosEnv::Default()->Confine(plan);
      },
      {
          {"the file opens again for writing",
           [=] { return OpenAndClose(in + "A.TXT", O_RDWR); }, 0},
          {"its neighbour is refused",
           [=] { return OpenAndClose(in + "C.TXT", O_RDONLY); }, EACCES},
          {"its folder is not listed",
           [=] { return OpenAndClose(in, O_RDONLY | O_DIRECTORY); }, EACCES},
          {"nothing is made beside it",
           [=] { return OpenAndClose(in + "NEW.TXT", O_CREAT | O_WRONLY); },
           EACCES},
      });
}

// Each older ABI the kernel still takes: the rights it knows, and no
// others, give the same hold on a folder and a file (a right it did not
// know would make the kernel refuse the rules); ABI 1, which lets nothing
// move between folders, leaves a plan of two changed folders unconfined.
TEST_F(ConfineTest, EveryOlderAbiHoldsTheProcessToo) {
  const std::string in = inside_;
  const std::string out = outside_;
  // Each round forks fresh children, so the restrictions of one ABI do not add to those of the
  // next.
  for (int abi = 1; abi <= landlock::KernelAbi(); ++abi) {
    SCOPED_TRACE("ABI " + std::to_string(abi));
    ExpectCalls(
        [in, abi] {
          // O_PATH gives a descriptor that only identifies the folder, which is enough for a
          // Landlock rule. It stays open until the child exits.
          const int folder = open(in.c_str(), O_PATH | O_DIRECTORY);
          const int file = open((in + "C.TXT").c_str(), O_RDWR);
          return landlock::ConfineTo(
              {{folder, false, Reach::kChange}, {file, true, Reach::kFile}},
              abi);
        },
        {
            {"a file inside is renamed and back",
             [=] {
               // Gives the first failure of the two. Renaming back leaves A.TXT in place for the
               // next ABI's round.
               const int rc = Rename(in + "A.TXT", in + "B.TXT");
               return rc != 0 ? rc : Rename(in + "B.TXT", in + "A.TXT");
             },
             0},
            {"a file outside is refused",
             [=] { return OpenAndClose(out + "SECRET.TXT", O_RDONLY); },
             EACCES},
        });
    // With no calls, only slot 0 is sent and compared: kTooOld for ABI 1, kConfined from ABI 2 on.
    ExpectCalls(
        [in, out, abi] {
          const int one = open(in.c_str(), O_PATH | O_DIRECTORY);
          const int two = open(out.c_str(), O_PATH | O_DIRECTORY);
          return landlock::ConfineTo(
              {{one, false, Reach::kChange}, {two, false, Reach::kChange}},
              abi);
        },
        {}, abi == 1 ? Protection::kTooOld : Protection::kConfined);
  }
}

}  // namespace
}  // namespace daytag
