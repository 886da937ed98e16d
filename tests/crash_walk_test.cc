// A power cut walked through every call of a run: a move to another file
// system and within one, a copy, each with a log, a move and a copy with a
// journal, and the undo of a move. The run is cut before its nth call in a
// child process (the fault double drops what was not synced, and the child
// dies); afterwards the packet exists whole under a visible name or under
// a private name, no visible file holds part of it, and the next run of
// the kind leaves it whole under a visible name, once (a copy: once in
// each folder at most), with no private name left.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "daytag/run/run_driver.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::Call;
using testing::FaultEnv;
using testing::ListDir;
using testing::Op;
using testing::ReadFile;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

const std::string kPacket = [] {
  std::string s;
  for (int i = 0; s.size() < 40000; ++i) s += "line " + std::to_string(i);
  return s;
}();

class SilentConsole final : public Console {
 public:
  void WriteLine(std::string_view) override {}
  void ClearScreen() override {}
};

struct Scenario {
  const char* label;
  std::vector<std::string> words;  // $SRC, $DST and $LOGS replaced
  const char* other_fs;  // "$SRC" or "$DST": renames into it fail with 17
  std::vector<std::string> before;  // a clean run first (for the undo)
  std::vector<std::string> rerun;   // the next run after the cut
  bool copy;  // the packet ends in both folders (else in one)
};

class CrashWalkTest : public ::testing::Test {
 protected:
  std::vector<std::string> Words(std::vector<std::string> words) const {
    for (std::string& w : words) {
      for (const auto& [key, dir] :
           {std::pair<std::string, const TempDir*>{"$SRC", &src_},
            {"$DST", &dst_},
            {"$LOGS", &logs_}}) {
        std::size_t at = w.find(key);
        if (at != std::string::npos) w.replace(at, key.size(), dir->path());
      }
    }
    return words;
  }

  void Prepare() {
    for (const TempDir* d : {&src_, &dst_, &logs_}) {
      for (const std::string& name : ListDir(d->path())) {
        std::remove((*d / name).c_str());
      }
    }
    WriteFile(src_ / "KORVELIN.QWK", kPacket);
    SetLocalMtime(src_ / "KORVELIN.QWK", 1992, 7, 4);
  }

  // Runs words in a child process on the fault double, cut before call
  // cut_at (0: never; one past the last call: after the run); renames into
  // other_fs fail as across file systems.
  // Returns the number of calls the run made (when not cut).
  int RunCut(const std::vector<std::string>& words, const char* other_fs,
             int cut_at) {
    int calls[2];
    if (pipe(calls) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      close(calls[0]);
      FaultEnv env;
      env.JournalOnly({});
      env.TrackDisk({src_.path() + "/", dst_.path() + "/", logs_.path() + "/"});
      const std::string other =
          other_fs == nullptr ? "" : Words({other_fs}).front();
      int n = 0;
      env.before_call = [&](const Call& call) {
        if (++n == cut_at) {
          env.PowerCut();
          _exit(0);
        }
        if (!other.empty() && call.op == Op::kRename &&
            call.path.rfind(other, 0) == 0 && call.from.rfind(other, 0) != 0) {
          env.FailNth(Op::kRename, 1, kDosNotSameDevice);
        }
      };
      SilentConsole console;
      RunSetup state(&env, &console, ShippedDefaults());
      RunDaytag(words, state);
      if (cut_at > n) {
        env.PowerCut();  // the cut after the last call
      } else {
        env.StopTracking();
      }
      if (write(calls[1], &n, sizeof n) != sizeof n) _exit(1);
      _exit(0);
    }
    close(calls[1]);
    int n = -1;
    if (read(calls[0], &n, sizeof n) != sizeof n) n = -1;
    close(calls[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return n;
  }

  // How many visible files hold the whole packet (in SRC and DST, or in
  // only the one folder given); a visible file in SRC or DST that holds a
  // part of it fails the test. *hidden: private names.
  int WholeCopies(std::vector<std::string>* hidden,
                  const TempDir* only = nullptr) const {
    int whole = 0;
    for (const TempDir* d : {&src_, &dst_}) {
      if (only != nullptr && d != only) continue;
      for (const std::string& name : ListDir(d->path())) {
        std::string content = ReadFile(*d / name);
        if (name[0] == '.') {
          if (hidden != nullptr) hidden->push_back(name);
          EXPECT_EQ(content, kPacket) << "partial private copy " << name;
          continue;
        }
        EXPECT_EQ(content, kPacket) << "partial copy " << *d / name << " ("
                                    << content.size() << " bytes)";
        whole += content == kPacket;
      }
    }
    return whole;
  }

  TempDir src_, dst_, logs_;
};

TEST_F(CrashWalkTest, APowerCutAtAnyStepLosesNoPacket) {
  const std::vector<std::string> move = {"$SRC/*.QWK", "/M=$DST/"};
  const std::vector<std::string> copy = {"$SRC/*.QWK", "/C=$DST/"};
  const Scenario scenarios[] = {
      {"move to another file system, with a log",
       {"$SRC/*.QWK", "/M=$DST/", "/L=$LOGS/PACKETS.LOG"},
       "$DST",
       {},
       move,
       false},
      {"move within the file system, with a log",
       {"$SRC/*.QWK", "/M=$DST/", "/L=$LOGS/PACKETS.LOG"},
       nullptr,
       {},
       move,
       false},
      {"copy, with a log",
       {"$SRC/*.QWK", "/C=$DST/", "/L=$LOGS/PACKETS.LOG"},
       nullptr,
       {},
       copy,
       true},
      {"move with a journal line",
       {"$SRC/*.QWK", "/M=$DST/", "--journal=$LOGS/RUN.JNL"},
       "$DST",
       {},
       move,
       false},
      {"copy with a journal line",
       {"$SRC/*.QWK", "/C=$DST/", "--journal=$LOGS/RUN.JNL"},
       nullptr,
       {},
       copy,
       true},
      {"undo of a move to another file system",
       {"--undo=$LOGS/RUN.JNL"},
       "$SRC",
       {"$SRC/*.QWK", "/M=$DST/", "--journal=$LOGS/RUN.JNL"},
       move,
       false},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.label);
    auto prepare = [&] {
      Prepare();
      if (!s.before.empty()) {
        ASSERT_GT(RunCut(Words(s.before), "$DST", 0), 0);
      }
    };
    prepare();
    const int steps = RunCut(Words(s.words), s.other_fs, 0);
    ASSERT_GT(steps, 0);
    for (int cut = 1; cut <= steps + 1; ++cut) {
      SCOPED_TRACE("cut before call " + std::to_string(cut));
      prepare();
      RunCut(Words(s.words), s.other_fs, cut);
      std::vector<std::string> hidden;
      const int whole = WholeCopies(&hidden);
      EXPECT_GE(whole + static_cast<int>(hidden.size()), 1)
          << "the packet is lost";
      // The next run settles what the cut left: the packet whole, once in
      // each folder a copy leaves it in, nothing hidden.
      ASSERT_GT(RunCut(Words(s.rerun), s.other_fs, 0), 0);
      hidden.clear();
      if (s.copy) {
        EXPECT_EQ(WholeCopies(&hidden, &src_), 1) << "the source is lost";
        EXPECT_LE(WholeCopies(&hidden, &dst_), 1) << "copied twice";
      } else {
        EXPECT_EQ(WholeCopies(&hidden), 1) << "lost, or twice";
      }
      EXPECT_TRUE(hidden.empty()) << "left hidden: " << hidden.front();
    }
  }
}

}  // namespace
}  // namespace daytag
