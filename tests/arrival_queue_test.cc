// The arrival queue of a watched folder: over scripted events and real files
// (through the fault double), and the kernel's own events of a real folder.
#include "daytag/watch/arrival_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "daytag/preview/preview_env.h"
#include "host/folder_watch.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::FaultEnv;
using testing::Op;
using testing::TempDir;
using testing::WriteFile;
using Kind = FolderEvent::Kind;

constexpr DosCode kIdle = DosCode::FromNumber(999);

// Hands out scripted batches, one per Read; a wait on an empty script
// lets the time given pass on the test's clock and, when the wait has no
// end, fails with kIdle, which ends the test's loop.
class ScriptedEvents final : public FolderEvents {
 public:
  ScriptedEvents(std::vector<std::vector<FolderEvent>>* script,
                 std::int64_t* clock)
      : script_(script), clock_(clock) {}
  DosCode Read(int timeout_ms, std::vector<FolderEvent>* events) override {
    if (!script_->empty()) {
      for (FolderEvent& e : script_->front()) events->push_back(std::move(e));
      script_->erase(script_->begin());
      return kDosOk;
    }
    if (timeout_ms > 0) *clock_ += timeout_ms;
    return timeout_ms < 0 ? kIdle : kDosOk;
  }

 private:
  std::vector<std::vector<FolderEvent>>* script_;
  std::int64_t* clock_;
};

class ArrivalQueueTest : public ::testing::Test {
 protected:
  // A queue over the test folder; own is the name of the run's own file,
  // writers tells how many more looks find a file still written.
  std::unique_ptr<ArrivalQueue> MakeQueue() {
    ArrivalChecks checks;
    checks.log_or_journal = [this](std::string_view path, const FileId&) {
      return path == dir_ / "PACKETS.LOG";
    };
    checks.open_for_writing = [this](std::string_view, const FileInfo&) {
      ++looks_;
      if (writers_ == 0) return false;
      --writers_;
      return true;
    };
    checks.clock = [this] { return clock_; };
    return std::make_unique<ArrivalQueue>(
        env_, dir_.path(), std::make_unique<ScriptedEvents>(&script_, &clock_),
        checks);
  }

  // The names handed over until the queue would wait for good; each is
  // then handled as a run that leaves it in place does.
  std::vector<std::string> Drain(ArrivalQueue& queue) {
    std::vector<std::string> names;
    for (;;) {
      Arrival a = queue.Next();
      if (a.kind == Arrival::Kind::kFile) {
        names.push_back(a.name);
        queue.Handled(a.name);
      } else if (a.kind == Arrival::Kind::kFreshPass) {
        names.emplace_back("(fresh pass)");
      } else {
        EXPECT_EQ(a.kind, Arrival::Kind::kFailed);
        EXPECT_EQ(a.code, kIdle);
        return names;
      }
    }
  }

  TempDir dir_;
  FaultEnv env_;
  std::vector<std::vector<FolderEvent>> script_;
  std::int64_t clock_ = 0;
  int writers_ = 0;
  int looks_ = 0;
};

TEST_F(ArrivalQueueTest, EachArrivalOnceInOrderOnlyDosNames) {
  for (const char* name : {"B.QWK", "A.QWK", "C.QWK", "LONGNAME.QWKS"}) {
    WriteFile(dir_ / name, "x");
  }
  ASSERT_EQ(symlink("B.QWK", (dir_ / "L.QWK").c_str()), 0);
  script_ = {
      {{Kind::kCreated, "B.QWK"}, {Kind::kWritten, "B.QWK"}},
      {{Kind::kWritten, "A.QWK"}, {Kind::kWritten, "LONGNAME.QWKS"}},
      {{Kind::kWritten, "B.QWK"}, {Kind::kMovedIn, "C.QWK"}},
      {{Kind::kCreated, "L.QWK"}, {Kind::kWritten, "GONE.QWK"}},
  };
  auto queue = MakeQueue();
  // B's second close came while it still waited, its third after it was
  // handled, unchanged: one arrival. GONE.QWK left before its turn.
  EXPECT_EQ(Drain(*queue),
            (std::vector<std::string>{"B.QWK", "A.QWK", "C.QWK", "L.QWK"}));
}

TEST_F(ArrivalQueueTest, WhatTheRunLeftAndItsOwnFilesAreNoArrivals) {
  WriteFile(dir_ / "KORJUL04.QWK", "renamed");
  WriteFile(dir_ / "PACKETS.LOG", "entry");
  WriteFile(dir_ / "FAILED.QWK", "left as it was");
  auto queue = MakeQueue();
  queue->Handled("KORJUL04.QWK");
  queue->Handled("FAILED.QWK");
  queue->Handled("NOTHERE.QWK");  // no entry: nothing to remember
  script_ = {
      {{Kind::kMovedOut, "KORVELIN.QWK"},
       {Kind::kMovedIn, "KORJUL04.QWK"},
       {Kind::kWritten, "PACKETS.LOG"},
       {Kind::kCreated, "FAILED.QWK"}},
      // Written again by someone else: a new arrival under the same name.
      {{Kind::kWritten, "FAILED.QWK"}},
  };
  // The second batch is read before FAILED.QWK is rewritten, so the file
  // changes before the queue looks at the second event.
  bool rewritten = false;
  env_.before_call = [&](const testing::Call& call) {
    if (!rewritten && script_.size() == 0 && call.op == Op::kGetFileInfo &&
        call.path == dir_ / "FAILED.QWK") {
      rewritten = true;
      WriteFile(dir_ / "FAILED.QWK", "a new packet, longer");
    }
  };
  EXPECT_EQ(Drain(*queue), (std::vector<std::string>{"FAILED.QWK"}));
  EXPECT_TRUE(rewritten);
  EXPECT_EQ(queue->TakeDepartures(),
            (std::vector<std::string>{"KORVELIN.QWK"}));
  EXPECT_TRUE(queue->TakeDepartures().empty());
}

TEST_F(ArrivalQueueTest, AGoneNameIsForgottenSoItsSuccessorArrives) {
  WriteFile(dir_ / "KORJUL04.QWK", "renamed");
  auto queue = MakeQueue();
  queue->Handled("KORJUL04.QWK");
  ASSERT_EQ(unlink((dir_ / "KORJUL04.QWK").c_str()), 0);
  script_ = {{{Kind::kDeleted, "KORJUL04.QWK"}}};
  // The departure is read first: then the same name with the same bytes
  // and time, even on the same inode, is a new arrival.
  EXPECT_EQ(Drain(*queue), std::vector<std::string>{});
  WriteFile(dir_ / "KORJUL04.QWK", "renamed");
  script_ = {{{Kind::kWritten, "KORJUL04.QWK"}}};
  EXPECT_EQ(Drain(*queue), std::vector<std::string>{"KORJUL04.QWK"});
}

// The run's own rename is known by the cookie of its first half: its
// second half is not even looked at. Another rename of the same names is.
TEST_F(ArrivalQueueTest, TheRunsOwnRenameIsKnownByItsCookie) {
  WriteFile(dir_ / "KORJUL04.QWK", "renamed by the run");
  WriteFile(dir_ / "OTHER.QWK", "renamed by someone else");
  auto queue = MakeQueue();
  queue->ExpectRename("KORVELIN.QWK", "KORJUL04.QWK");
  script_ = {{{Kind::kMovedOut, "KORVELIN.QWK", 7},
              {Kind::kMovedIn, "KORJUL04.QWK", 7},
              {Kind::kMovedOut, "X.QWK", 8},
              {Kind::kMovedIn, "OTHER.QWK", 8}}};
  const int looks_before = env_.CallCount(Op::kGetFileInfo);
  EXPECT_EQ(Drain(*queue), std::vector<std::string>{"OTHER.QWK"});
  // OTHER.QWK's look and its Handled; none for KORJUL04.QWK.
  EXPECT_EQ(env_.CallCount(Op::kGetFileInfo) - looks_before, 2);
  // What is still expected when the queue waits never comes: a later
  // rename with the names of the old one is an arrival.
  queue->ExpectRename("A.QWK", "KORJUL04.QWK");
  script_ = {{{Kind::kMovedOut, "A.QWK", 9}}};
  EXPECT_TRUE(Drain(*queue).empty());
  WriteFile(dir_ / "KORJUL04.QWK", "a new one");
  script_ = {{{Kind::kMovedIn, "KORJUL04.QWK", 9}}};
  EXPECT_EQ(Drain(*queue), std::vector<std::string>{"KORJUL04.QWK"});
}

// An entry only made is looked at after a moment (a link; a new file gets
// there by its close first); a directory made is an arrival at once.
TEST_F(ArrivalQueueTest, AMadeEntryWaitsForItsClose) {
  WriteFile(dir_ / "NEW.QWK", "x");
  WriteFile(dir_ / "LINK.QWK", "x");
  ASSERT_EQ(mkdir((dir_ / "SUB.QWK").c_str(), 0755), 0);
  auto queue = MakeQueue();
  script_ = {{{Kind::kCreated, "LINK.QWK"},
              {Kind::kCreated, "NEW.QWK"},
              {Kind::kCreated, "SUB.QWK", 0, true}},
             {{Kind::kWritten, "NEW.QWK"}}};
  EXPECT_EQ(Drain(*queue),
            (std::vector<std::string>{"SUB.QWK", "NEW.QWK", "LINK.QWK"}));
  EXPECT_EQ(looks_, 2);  // the two files were asked for writers once each
  EXPECT_GE(clock_, 10);
}

TEST_F(ArrivalQueueTest, OverflowGivesAFreshPassOverEveryName) {
  for (const char* name : {"C.QWK", "A.QWK", "KORJUL04.QWK", "PACKETS.LOG"}) {
    WriteFile(dir_ / name, "x");
  }
  ASSERT_EQ(mkdir((dir_ / "SUB").c_str(), 0755), 0);
  auto queue = MakeQueue();
  queue->Handled("KORJUL04.QWK");
  script_ = {{{Kind::kWritten, "C.QWK"}, {Kind::kOverflow, ""}}};
  // C waited already and keeps its place; the rest follow sorted, without
  // what the run left and its own files; a directory is an entry too.
  EXPECT_EQ(Drain(*queue), (std::vector<std::string>{"(fresh pass)", "C.QWK",
                                                     "A.QWK", "SUB"}));
}

// A long watch keeps facts only of what is still in the folder: a name that
// left is forgotten, by its event or, when that was lost, at the fresh pass.
TEST_F(ArrivalQueueTest, WhatTheRunLeftIsKeptOnlyWhileItStays) {
  auto queue = MakeQueue();
  for (const char* name : {"A.QWK", "B.QWK", "C.QWK"}) {
    WriteFile(dir_ / name, "renamed");
    queue->Handled(name);
  }
  EXPECT_EQ(queue->remembered(), 3u);
  ASSERT_EQ(unlink((dir_ / "A.QWK").c_str()), 0);
  ASSERT_EQ(unlink((dir_ / "B.QWK").c_str()), 0);
  script_ = {{{Kind::kDeleted, "A.QWK"}}};
  EXPECT_TRUE(Drain(*queue).empty());
  EXPECT_EQ(queue->remembered(), 2u);
  script_ = {{{Kind::kOverflow, ""}}};
  EXPECT_EQ(Drain(*queue), std::vector<std::string>{"(fresh pass)"});
  EXPECT_EQ(queue->remembered(), 1u);
}

TEST_F(ArrivalQueueTest, AFreshPassThatCannotReadTheFolderFails) {
  auto queue = MakeQueue();
  script_ = {{{Kind::kOverflow, ""}}};
  env_.FailNth(Op::kListNames, 1, kDosAccessDenied);
  Arrival a = queue->Next();
  EXPECT_EQ(a.kind, Arrival::Kind::kFailed);
  EXPECT_EQ(a.code, kDosAccessDenied);
}

TEST_F(ArrivalQueueTest, AFileStillWrittenWaitsForItsWriters) {
  WriteFile(dir_ / "A.QWK", "x");
  struct Case {
    int writers;   // looks that find it still written
    bool arrives;  // without a further close
    int looks;
  } cases[] = {
      {0, true, 1},
      // The writer is gone a moment after its close was reported.
      {1, true, 2},
      {3, true, 4},
      // Another writer keeps it open past the short looks (2 ms, then
      // twice as long up to half a second): only its close brings it.
      {40, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writers);
    auto queue = MakeQueue();
    writers_ = c.writers;
    looks_ = 0;
    clock_ = 0;
    script_ = {{{Kind::kWritten, "A.QWK"}}};
    EXPECT_EQ(Drain(*queue).size(), c.arrives ? 1u : 0u);
    EXPECT_EQ(looks_, c.looks);
    EXPECT_LE(clock_, 1022);
    if (c.arrives) continue;
    writers_ = 0;
    script_ = {{{Kind::kWritten, "A.QWK"}}};
    EXPECT_EQ(Drain(*queue), std::vector<std::string>{"A.QWK"});
  }
}

// A file the events show made, opened and closed again in the folder needs
// no asking for writers; any doubt (a link, a file moved in, a second name,
// an open still counted, one still queued in the kernel) has it asked.
TEST_F(ArrivalQueueTest, AFileWhoseOpensAllClosedIsNotAskedForWriters) {
  struct Case {
    const char* what;
    std::vector<std::vector<Kind>> script;
    bool second_name;
    int looks;
  } cases[] = {
      {"written and closed",
       {{Kind::kCreated, Kind::kOpened, Kind::kWritten}},
       false,
       0},
      {"read by another too",
       {{Kind::kCreated, Kind::kOpened, Kind::kOpened, Kind::kClosed,
         Kind::kWritten}},
       false,
       0},
      {"another writer still in",
       {{Kind::kCreated, Kind::kOpened, Kind::kOpened, Kind::kWritten}},
       false,
       1},
      {"opened meanwhile",
       {{Kind::kCreated, Kind::kOpened, Kind::kWritten}, {Kind::kOpened}},
       false,
       1},
      {"a link made", {{Kind::kCreated, Kind::kWritten}}, false, 1},
      {"moved in over it",
       {{Kind::kCreated, Kind::kOpened, Kind::kMovedIn}},
       false,
       1},
      {"a second name",
       {{Kind::kCreated, Kind::kOpened, Kind::kWritten}},
       true,
       1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "A" + std::to_string(n++) + ".QWK";
    WriteFile(dir_ / name, "x");
    if (c.second_name) {
      ASSERT_EQ(link((dir_ / name).c_str(), (dir_ / (name + "2")).c_str()), 0);
    }
    auto queue = MakeQueue();
    looks_ = 0;
    script_.clear();
    for (const std::vector<Kind>& batch : c.script) {
      script_.emplace_back();
      for (Kind kind : batch) script_.back().push_back({kind, name});
    }
    EXPECT_EQ(Drain(*queue), std::vector<std::string>{name});
    EXPECT_EQ(looks_, c.looks);
  }
}

TEST_F(ArrivalQueueTest, AGoneFolderEndsTheWatchBeforeWaitingNames) {
  WriteFile(dir_ / "A.QWK", "x");
  auto queue = MakeQueue();
  script_ = {{{Kind::kWritten, "A.QWK"}, {Kind::kFolderGone, ""}}};
  EXPECT_EQ(queue->Next().kind, Arrival::Kind::kFolderGone);
}

// The kernel's events of a real folder, as the queue gets them.
TEST(FolderWatchTest, KernelEventsOfARealFolder) {
  TempDir dir;
  TempDir other;
  ASSERT_EQ(mkdir((dir / "W").c_str(), 0755), 0);
  const std::string w = dir / "W/";
  std::unique_ptr<FolderEvents> events;
  ASSERT_EQ(DosEnv::Default()->WatchFolder(w, &events), kDosOk);
  WriteFile(w + "A.QWK", "written");
  const int read = open((w + "A.QWK").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read, 0);
  ASSERT_EQ(close(read), 0);
  WriteFile(other / "B.QWK", "moved in");
  ASSERT_EQ(rename((other / "B.QWK").c_str(), (w + "B.QWK").c_str()), 0);
  ASSERT_EQ(link((w + "A.QWK").c_str(), (w + "C.QWK").c_str()), 0);
  ASSERT_EQ(rename((w + "A.QWK").c_str(), (other / "A.QWK").c_str()), 0);
  ASSERT_EQ(unlink((w + "C.QWK").c_str()), 0);
  std::vector<FolderEvent> got;
  ASSERT_EQ(events->Read(0, &got), kDosOk);
  std::vector<std::string> seen;
  for (const FolderEvent& e : got) {
    seen.push_back(std::to_string(static_cast<int>(e.kind)) + " " + e.name);
  }
  auto k = [](Kind kind, const char* name) {
    return std::to_string(static_cast<int>(kind)) + " " + name;
  };
  EXPECT_EQ(seen, (std::vector<std::string>{
                      k(Kind::kCreated, "A.QWK"), k(Kind::kOpened, "A.QWK"),
                      k(Kind::kWritten, "A.QWK"), k(Kind::kOpened, "A.QWK"),
                      k(Kind::kClosed, "A.QWK"), k(Kind::kMovedIn, "B.QWK"),
                      k(Kind::kCreated, "C.QWK"), k(Kind::kMovedOut, "A.QWK"),
                      k(Kind::kDeleted, "C.QWK")}));
  // Nothing more: a wait with a limit comes back empty.
  got.clear();
  ASSERT_EQ(events->Read(20, &got), kDosOk);
  EXPECT_TRUE(got.empty());
  ASSERT_EQ(unlink((w + "B.QWK").c_str()), 0);
  ASSERT_EQ(rmdir(w.c_str()), 0);
  got.clear();
  ASSERT_EQ(events->Read(-1, &got), kDosOk);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().kind, Kind::kFolderGone);
}

// More events than the kernel queues for one watch: the loss is reported,
// so that the queue can make its fresh pass.
TEST(FolderWatchTest, AnOverflowOfTheKernelsQueueIsReported) {
  long limit = 0;
  if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (std::fscanf(f, "%ld", &limit) != 1) limit = 0;
    std::fclose(f);
  }
  if (limit <= 0 || limit > 100000) {
    GTEST_SKIP() << "the kernel's queue of events holds " << limit;
  }
  TempDir dir;
  std::unique_ptr<FolderEvents> events;
  ASSERT_EQ(DosEnv::Default()->WatchFolder(dir.path(), &events), kDosOk);
  // Each new file gives two events (made, closed).
  for (long i = 0; i <= limit / 2; ++i) {
    WriteFile(dir / ("F" + std::to_string(i)), "");
  }
  std::vector<FolderEvent> got;
  ASSERT_EQ(events->Read(0, &got), kDosOk);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().kind, Kind::kOverflow);
}

// The watch is a host's service: a test host hands its own events, also
// through the dry run's host, which watches the disk it reads; a failed
// watch reaches the caller.
TEST(FolderWatchTest, ATestHostHandsItsEventsThroughTheDryRunsHost) {
  TempDir dir;
  testing::FaultEnv disk;
  std::vector<std::vector<FolderEvent>> script = {
      {{FolderEvent::Kind::kWritten, "A.QWK"}}};
  std::int64_t clock = 0;
  disk.ScriptWatch(
      [&] { return std::make_unique<ScriptedEvents>(&script, &clock); });
  PreviewEnv preview(&disk);
  std::unique_ptr<FolderEvents> events;
  ASSERT_EQ(preview.WatchFolder(dir.path(), &events), kDosOk);
  std::vector<FolderEvent> got;
  ASSERT_EQ(events->Read(0, &got), kDosOk);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "A.QWK");
  EXPECT_EQ(disk.Journal({testing::Op::kWatchFolder}),
            std::vector<std::string>{"WatchFolder " + dir.path()});
  disk.FailNth(testing::Op::kWatchFolder, 1, kDosTooManyOpenFiles);
  EXPECT_EQ(preview.WatchFolder(dir.path(), &events), kDosTooManyOpenFiles);
}

TEST(FolderWatchTest, AMissingFolderCannotBeWatched) {
  TempDir dir;
  WriteFile(dir / "F", "");
  std::unique_ptr<FolderEvents> events;
  EXPECT_EQ(DosEnv::Default()->WatchFolder(dir / "NONE/", &events),
            kDosPathNotFound);
  EXPECT_EQ(DosEnv::Default()->WatchFolder(dir / "F", &events),
            kDosPathNotFound);
}

}  // namespace
}  // namespace daytag
