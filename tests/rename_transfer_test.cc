// The rename, numbering, same-file test and copy steps against real
// scratch directories, with a host double that fails single services.
#include "daytag/rename_transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/dos_stamp.h"
#include "daytag/run_driver.h"
#include "host/console.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::ListDir;
using testing::PathExists;
using testing::ReadFile;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

// The POSIX host with a journal of the calls that matter to the steps'
// order, failing the service named fail_op (on its fail_nth call, 1-based)
// with fail_code. Short writes and a refused kernel copy are switches.
class FaultEnv : public DosEnvWrapper {
 public:
  FaultEnv() : DosEnvWrapper(DosEnv::Default()) {}

  std::string fail_op;
  int fail_nth = 1;
  std::uint16_t fail_code = kDosAccessDenied;
  bool kernel_copy = true;
  bool short_write = false;
  std::size_t kernel_chunk = 65536;  // the most one kernel copy moves
  std::vector<std::string> journal;
  std::set<DosHandle> open_handles;
  std::map<DosDir, std::string> dirs;

  std::uint16_t GetAttr(std::string_view p, std::uint8_t* a) override {
    if (Fails("GetAttr")) return fail_code;
    return DosEnvWrapper::GetAttr(p, a);
  }
  std::uint16_t GetPermissions(std::string_view p, std::uint16_t* b) override {
    if (Fails("GetPermissions")) return fail_code;
    return DosEnvWrapper::GetPermissions(p, b);
  }
  std::uint16_t SetPermissions(DosHandle h, std::uint16_t b,
                               std::uint8_t a) override {
    Note("SetPermissions", "");
    if (Fails("SetPermissions")) return fail_code;
    return DosEnvWrapper::SetPermissions(h, b, a);
  }
  std::uint16_t GetFileId(std::string_view p, FileId* id) override {
    if (Fails("GetFileId")) return fail_code;
    return DosEnvWrapper::GetFileId(p, id);
  }
  std::uint16_t Rename(std::string_view f, std::string_view t) override {
    Note("Rename", t);
    if (Fails("Rename")) return fail_code;
    return DosEnvWrapper::Rename(f, t);
  }
  std::uint16_t Delete(std::string_view p) override {
    Note("Delete", p);
    if (Fails("Delete")) return fail_code;
    return DosEnvWrapper::Delete(p);
  }
  // The services on names in open directories count as the path services
  // of the same name, and are journaled with the full path.
  std::uint16_t OpenDir(std::string_view p, DosDir* d) override {
    std::uint16_t code = DosEnvWrapper::OpenDir(p, d);
    if (code == kDosOk) dirs[*d] = std::string(p);
    return code;
  }
  std::uint16_t GetAttrAt(DosDir d, std::string_view n,
                          std::uint8_t* a) override {
    if (Fails("GetAttr")) return fail_code;
    return DosEnvWrapper::GetAttrAt(d, n, a);
  }
  std::uint16_t GetFileIdAt(DosDir d, std::string_view n, FileId* id) override {
    if (Fails("GetFileId")) return fail_code;
    return DosEnvWrapper::GetFileIdAt(d, n, id);
  }
  std::uint16_t RenameAt(DosDir fd, std::string_view f, DosDir td,
                         std::string_view t) override {
    Note("Rename", dirs[td] + std::string(t));
    if (Fails("Rename")) return fail_code;
    return DosEnvWrapper::RenameAt(fd, f, td, t);
  }
  std::uint16_t DeleteAt(DosDir d, std::string_view n) override {
    Note("Delete", dirs[d] + std::string(n));
    if (Fails("Delete")) return fail_code;
    return DosEnvWrapper::DeleteAt(d, n);
  }
  std::uint16_t Open(std::string_view p, OpenMode m, DosHandle* h) override {
    if (Fails("Open")) return fail_code;
    std::uint16_t code = DosEnvWrapper::Open(p, m, h);
    if (code == kDosOk) open_handles.insert(*h);
    return code;
  }
  std::uint16_t Create(std::string_view p, CreateMode m,
                       DosHandle* h) override {
    Note("Create", p);
    if (Fails("Create")) return fail_code;
    std::uint16_t code = DosEnvWrapper::Create(p, m, h);
    if (code == kDosOk) open_handles.insert(*h);
    return code;
  }
  std::uint16_t Read(DosHandle h, void* b, std::size_t n,
                     std::size_t* got) override {
    if (Fails("Read")) return fail_code;
    return DosEnvWrapper::Read(h, b, n, got);
  }
  std::uint16_t Write(DosHandle h, const void* b, std::size_t n,
                      std::size_t* w) override {
    if (Fails("Write")) return fail_code;
    if (short_write && n > 1) {
      std::uint16_t code = DosEnvWrapper::Write(h, b, n / 2, w);
      return code;
    }
    return DosEnvWrapper::Write(h, b, n, w);
  }
  std::uint16_t CopyRange(DosHandle f, DosHandle t, std::size_t n,
                          std::size_t* c) override {
    *c = 0;
    if (!kernel_copy || Fails("CopyRange")) return kDosGeneralFailure;
    return DosEnvWrapper::CopyRange(f, t, std::min(n, kernel_chunk), c);
  }
  std::uint16_t GetFileTime(DosHandle h, FileTime* t) override {
    if (Fails("GetFileTime")) return fail_code;
    return DosEnvWrapper::GetFileTime(h, t);
  }
  std::uint16_t SetFileTime(DosHandle h, FileTime t) override {
    if (Fails("SetFileTime")) return fail_code;
    return DosEnvWrapper::SetFileTime(h, t);
  }
  std::uint16_t Sync(DosHandle h) override {
    Note("Sync", "");
    if (Fails("Sync")) return fail_code;
    return DosEnvWrapper::Sync(h);
  }
  std::uint16_t SyncEntry(std::string_view p) override {
    Note("SyncEntry", p);
    if (Fails("SyncEntry")) return fail_code;
    return DosEnvWrapper::SyncEntry(p);
  }
  std::uint16_t Close(DosHandle h) override {
    open_handles.erase(h);
    std::uint16_t code = DosEnvWrapper::Close(h);
    if (Fails("Close")) return fail_code;
    return code;
  }

 private:
  bool Fails(const std::string& op) {
    return op == fail_op && ++calls_[op] == fail_nth;
  }
  void Note(const std::string& op, std::string_view path) {
    journal.push_back(op + " " + std::string(path));
  }
  std::map<std::string, int> calls_;
};

constexpr std::uint32_t kJuly4th1992 = PackStamp({1992, 7, 4, 12, 0, 0});

// One run's state over a scratch source directory and target directory.
class RenameTest : public ::testing::Test {
 protected:
  RenameTest() : state_(&env_, &console_, ShippedDefaults()) {
    state_.SourceDir = src_.path();
  }

  // A file in the source directory, stamped 4 July 1992.
  void Source(const std::string& name, const std::string& contents = "data") {
    WriteFile(src_ / name, contents);
    SetLocalMtime(src_ / name, 1992, 7, 4);
  }

  // PrepareNames and RenameFile for a found entry named name.
  void Run(const std::string& name, std::uint32_t stamp = kJuly4th1992) {
    state_.FoundEntry = SearchRec();
    state_.FoundEntry.Name = name;
    state_.FoundEntry.Time = stamp;
    PrepareNames(state_);
    RenameFile(state_, state_.FoundEntry);
  }

  void Transfer(char mode) {
    state_.settings.TransferMode = mode;
    state_.settings.TargetDir = dst_.path();
  }

  TempDir src_;
  TempDir dst_;
  FaultEnv env_;
  RecordingConsole console_;
  RunState state_;
};

TEST_F(RenameTest, PrepareNamesSplitsAtTheFirstDot) {
  struct Case {
    const char* found;
    const char* new_extension;
    const char *base, *ext, *new_ext;
  } cases[] = {
      {"KORVELIN.QWK", "", "KORVELIN", ".QWK", ".QWK"},
      {"KORVELIN", "", "KORVELIN", "", ""},
      {"A.B", ".TXT", "A", ".B", ".TXT"},
      {"..", "", "", "..", ".."},
      {".", ".X", "", ".", ".X"},
  };
  for (const Case& c : cases) {
    state_.FoundEntry.Name = c.found;
    state_.settings.NewExtension = c.new_extension;
    PrepareNames(state_);
    EXPECT_EQ(state_.BaseName.view(), c.base) << c.found;
    EXPECT_EQ(state_.BaseExt.view(), c.ext) << c.found;
    EXPECT_EQ(state_.NewExt.view(), c.new_ext) << c.found;
  }
}

TEST_F(RenameTest, RenamesToTheDateCodedNameAndKeepsTheUnnumberedNames) {
  Source("KORVELIN.QWK");
  Source("KORJUL04.QWK", "in the way");
  Run("KORVELIN.QWK");
  EXPECT_EQ(state_.ErrorText.view(), "");
  EXPECT_EQ(state_.NewName.view(), "KORJUL04");
  EXPECT_EQ(state_.NewExt.view(), ".QWK");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QW1"), "data");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QWK"), "in the way");
}

TEST_F(RenameTest, RefusedRenameIsReportedAndNothingIsCopied) {
  Source("KORVELIN.QWK");
  Transfer('C');
  env_.fail_op = "Rename";
  env_.fail_code = 17;
  Run("KORVELIN.QWK");
  EXPECT_EQ(state_.ErrorText.view(), "Error # 17 while trying to rename file");
  EXPECT_TRUE(ListDir(dst_.path()).empty());
}

TEST_F(RenameTest, InvalidStampKeepsTheName) {
  Source("KORVELIN.QWK");
  Transfer('M');
  for (std::uint32_t stamp :
       {0u, PackStamp({2080, 1, 1}), PackStamp({1992, 2, 30}),
        PackStamp({1992, 13, 1})}) {
    state_.ErrorText.Clear();
    Run("KORVELIN.QWK", stamp);
    EXPECT_EQ(state_.ErrorText.view(), kInvalidStampText);
  }
  EXPECT_EQ(ListDir(src_.path()), std::vector<std::string>{"KORVELIN.QWK"});
  EXPECT_TRUE(ListDir(dst_.path()).empty());
}

// Which name FindFreeName settles on, given the names present.
TEST_F(RenameTest, FindFreeNameNumbersTheEndOfTheWholeName) {
  struct Case {
    const char* name;
    std::vector<std::string> in_source;
    std::vector<std::string> in_target;
    char transfer;
    const char* expected;
  } cases[] = {
      {"KORJUL04.QWK", {}, {}, 'N', "KORJUL04.QWK"},
      {"KORJUL04.QWK",
       {"KORJUL04.QWK", "KORJUL04.QW1"},
       {},
       'N',
       "KORJUL04.QW2"},
      {"KORJUL04.QWK", {}, {"KORJUL04.QWK"}, 'C', "KORJUL04.QW1"},
      {"KORJUL04.QWK", {}, {"KORJUL04.QWK"}, 'N', "KORJUL04.QWK"},
      {"KORJUL04.QWK", {"KORJUL04.QWK"}, {"KORJUL04.QW1"}, 'M', "KORJUL04.QW2"},
      {"KORJUL04", {"KORJUL04"}, {}, 'N', "KORJUL01"},
      // A directory of that name does not count as taken.
      {"KORJUL04.QWK", {"KORJUL04.QWK/"}, {}, 'N', "KORJUL04.QWK"},
  };
  for (const Case& c : cases) {
    TempDir s, t;
    for (const std::string& n : c.in_source) {
      if (n.back() == '/') {
        mkdir((s / n).c_str(), 0755);
      } else {
        WriteFile(s / n, "");
      }
    }
    for (const std::string& n : c.in_target) WriteFile(t / n, "");
    state_.SourceDir = s.path();
    state_.settings.TargetDir = t.path();
    state_.settings.TransferMode = c.transfer;
    LString<255> name(c.name);
    ASSERT_TRUE(FindFreeName(state_, &name)) << c.name;
    EXPECT_EQ(name.view(), c.expected) << c.name << " " << c.transfer;
  }
}

TEST_F(RenameTest, FindFreeNameWalksOneToNineHundredNinetyNine) {
  struct Case {
    const char* name;
    int taken;  // the unnumbered name and numbers 1 to taken-1
    const char* expected;
  } cases[] = {
      {"KORJUL04.QWK", 10, "KORJUL04.Q10"},
      {"KORJUL04.QWK", 100, "KORJUL04.100"},
      {"KORJUL04", 100, "KORJU100"},
      // Digits past a one-letter extension would run into the base.
      {"KORJUL04.Q", 10, nullptr},
      {"KORJUL04.QWK", 1000, nullptr},
  };
  for (const Case& c : cases) {
    TempDir s;
    LString<255> name(c.name);
    WriteFile(s / c.name, "");
    for (int n = 1; n < c.taken; ++n) {
      LString<255> numbered(c.name);
      std::size_t k = n < 10 ? 1 : n < 100 ? 2 : 3;
      numbered.Truncate(numbered.size() - k);
      numbered += std::to_string(n);
      WriteFile(s / numbered.str(), "");
    }
    state_.SourceDir = s.path();
    bool found = FindFreeName(state_, &name);
    if (c.expected == nullptr) {
      EXPECT_FALSE(found) << c.name << " " << c.taken;
    } else {
      ASSERT_TRUE(found) << c.name << " " << c.taken;
      EXPECT_EQ(name.view(), c.expected);
    }
  }
}

// The reference numbering: every form tried in turn on disk, a form is
// taken when a file (no directory) of that name is in the source folder or,
// with a copy, in the target folder.
void ReferenceRun(const std::string& src, const std::string& dst) {
  auto is_file = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  };
  for (const std::string& name : ListDir(src)) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".QWK" ||
        !is_file(src + name)) {
      continue;
    }
    struct stat st;
    stat((src + name).c_str(), &st);
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char day[3];
    std::snprintf(day, sizeof day, "%02d", tm.tm_mday);
    const std::string unnumbered =
        name.substr(0, 3) + months[tm.tm_mon] + day + ".QWK";
    if (unnumbered == name) continue;
    for (int n = 0; n <= 999; ++n) {
      std::string form = unnumbered;
      if (n > 0) {
        std::string digits = std::to_string(n);
        form.replace(form.size() - digits.size(), digits.size(), digits);
      }
      if (is_file(src + form) || (!dst.empty() && is_file(dst + form))) {
        continue;
      }
      // A directory of that name makes the rename fail.
      if (rename((src + name).c_str(), (src + form).c_str()) == 0 &&
          !dst.empty()) {
        WriteFile(dst + form, ReadFile(src + form));
      }
      break;
    }
  }
}

// Random folders where many files share a date-coded name, with numbered
// names, directories and target files in the way: a run gives every file
// the name that trying every form in turn gives it.
TEST(NumberingTest, SameNamesAsTryingEveryFormInTurn) {
  std::mt19937 rng(5);
  const char* prefixes[] = {"KOR", "ABC"};
  for (int round = 0; round < 12; ++round) {
    const bool copy = round % 2 == 1;
    TempDir run_src, run_dst, ref_src, ref_dst;
    std::vector<std::pair<std::string, std::string>> files;  // name, where
    const int count = 20 + static_cast<int>(rng() % 120);
    for (int i = 0; i < count; ++i) {
      std::string prefix = prefixes[rng() % 2];
      char name[16];
      unsigned r = rng() % 10;
      if (r < 7) {
        std::string tail;
        for (int k = 0; k < 5; ++k) tail += "0123456789JKLZ"[rng() % 14];
        std::snprintf(name, sizeof name, "%s%s.QWK", prefix.c_str(),
                      tail.c_str());
      } else {
        std::snprintf(name, sizeof name, "%sJUL04.Q%02u", prefix.c_str(),
                      static_cast<unsigned>(rng() % 30));
      }
      files.emplace_back(name, r == 9 ? (copy ? "target" : "dir") : "source");
      if (r == 8) files.emplace_back(name, "dir");
    }
    for (auto [src, dst] :
         {std::pair<const TempDir*, const TempDir*>{&run_src, &run_dst},
          {&ref_src, &ref_dst}}) {
      for (const auto& [name, where] : files) {
        const std::string path = (where == "target" ? *dst : *src) / name;
        if (where == "dir") {
          mkdir((*src / ("D" + name)).c_str(), 0755);
          mkdir((*src / name.substr(0, 3)).c_str(), 0755);
        } else {
          WriteFile(path, name);
          SetLocalMtime(path, 1992, 7, 4);
        }
      }
      if (round % 3 == 0) {  // a directory that bears its own name
        mkdir((*src / "KORJUL04.QWK").c_str(), 0755);
        SetLocalMtime(*src / "KORJUL04.QWK", 1992, 7, 4);
      } else if (round % 3 == 1) {  // renamed away, its name free again
        WriteFile(*src / "KORJUL04.QWK", "January");
        SetLocalMtime(*src / "KORJUL04.QWK", 1992, 1, 1);
      }
    }
    RecordingConsole console;
    RunState state(DosEnv::Default(), &console, ShippedDefaults());
    std::vector<std::string> words = {run_src.path() + "*.QWK", "/V=1"};
    if (copy) words.push_back("/C=" + run_dst.path());
    ASSERT_LE(RunDaytag(words, state), 1);  // 1: a file failed
    ReferenceRun(ref_src.path(), copy ? ref_dst.path() : "");
    ASSERT_EQ(ListDir(run_src.path()), ListDir(ref_src.path()))
        << "round " << round;
    ASSERT_EQ(ListDir(run_dst.path()), ListDir(ref_dst.path()))
        << "round " << round;
  }
}

// Another process takes the chosen name between the check on disk and the
// rename: its file stays as it is and the run's file gets the next number.
TEST_F(RenameTest, NameTakenBeforeTheRenameIsNeverReplaced) {
  class RaceEnv : public DosEnvWrapper {
   public:
    RaceEnv(std::string dir) : DosEnvWrapper(DosEnv::Default()), dir_(dir) {}
    std::uint16_t RenameAt(DosDir fd, std::string_view f, DosDir td,
                           std::string_view t) override {
      if (takes_ > 0) {
        --takes_;
        WriteFile(dir_ + std::string(t), "other process");
      }
      return DosEnvWrapper::RenameAt(fd, f, td, t);
    }
    int takes_ = 2;

   private:
    std::string dir_;
  } race(src_.path());
  Source("KORVELIN.QWK", "ours");
  Source("KORJUL04.QWK", "in the way");
  state_.env = &race;
  Run("KORVELIN.QWK");
  EXPECT_EQ(state_.ErrorText.view(), "");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QWK"), "in the way");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QW1"), "other process");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QW2"), "other process");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QW3"), "ours");
  EXPECT_FALSE(PathExists(src_ / "KORVELIN.QWK"));
  // A file the run did not know of, made after its folder was read, is
  // found by the check on disk.
  Source("ABCDEFGH.QWK", "second");
  Source("ABCJUL04.QWK", "late");
  Run("ABCDEFGH.QWK");
  EXPECT_EQ(ReadFile(src_ / "ABCJUL04.QWK"), "late");
  EXPECT_EQ(ReadFile(src_ / "ABCJUL04.QW1"), "second");
}

TEST_F(RenameTest, NoFreeNameMeansNothingIsRenamed) {
  Source("KORVELIN.QWK");
  Source("KORJUL04.QWK", "");
  for (int n = 1; n <= 999; ++n) {
    std::string digits = std::to_string(n);
    std::string name =
        std::string("KORJUL04.QWK").substr(0, 12 - digits.size());
    WriteFile(src_ / (name + digits), "");
  }
  Run("KORVELIN.QWK");
  EXPECT_EQ(state_.ErrorText.view(), kNoFreeNameText);
  EXPECT_TRUE(PathExists(src_ / "KORVELIN.QWK"));
  for (const std::string& entry : env_.journal) {
    EXPECT_NE(entry.rfind("Rename", 0), 0u) << entry;
  }
}

TEST_F(RenameTest, DeletionModeClearsTargetThenSource) {
  Source("KORVELIN.QWK", "new");
  Source("KORJUL04.QWK", "old source");
  WriteFile(dst_ / "KORJUL04.QWK", "old target");
  Transfer('C');
  state_.settings.CollisionMode = 'D';
  Run("KORVELIN.QWK");
  EXPECT_EQ(state_.ErrorText.view(), "");
  std::vector<std::string> head(env_.journal.begin(), env_.journal.begin() + 3);
  EXPECT_EQ(head,
            (std::vector<std::string>{"Delete " + dst_ / "KORJUL04.QWK",
                                      "Delete " + src_ / "KORJUL04.QWK",
                                      "Rename " + src_ / "KORJUL04.QWK"}));
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QWK"), "new");
  EXPECT_EQ(ReadFile(dst_ / "KORJUL04.QWK"), "new");
}

TEST_F(RenameTest, MoveDeletesTheSourceOnlyAfterTheCopyIsOnDisk) {
  Source("KORVELIN.QWK");
  Transfer('M');
  Run("KORVELIN.QWK");
  EXPECT_EQ(state_.ErrorText.view(), "");
  std::vector<std::string> tail(env_.journal.end() - 3, env_.journal.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "Sync ", "SyncEntry " + dst_ / "KORJUL04.QWK",
                      "Delete " + src_ / "KORJUL04.QWK"}));
  EXPECT_EQ(ReadFile(dst_ / "KORJUL04.QWK"), "data");
  EXPECT_TRUE(ListDir(src_.path()).empty());
}

TEST_F(RenameTest, FailedSyncOfAMoveKeepsTheSource) {
  for (const char* op : {"Sync", "SyncEntry"}) {
    TempDir s, t;
    state_.SourceDir = s.path();
    state_.settings.TargetDir = t.path();
    state_.settings.TransferMode = 'M';
    state_.ErrorText.Clear();
    WriteFile(s / "KORVELIN.QWK", "data");
    FaultEnv env;
    env.fail_op = op;
    state_.env = &env;
    Run("KORVELIN.QWK");
    EXPECT_EQ(state_.ErrorText.view(),
              "Error writing to destination file during copy")
        << op;
    EXPECT_EQ(ListDir(s.path()), std::vector<std::string>{"KORJUL04.QWK"});
    EXPECT_TRUE(ListDir(t.path()).empty()) << op;
    state_.env = &env_;
  }
}

TEST_F(RenameTest, RefusedSourceDeletionAfterMoveStopsTheRun) {
  Source("KORVELIN.QWK");
  Transfer('M');
  env_.fail_op = "Delete";
  state_.console = Console::Default();
  EXPECT_EXIT(Run("KORVELIN.QWK"), ::testing::ExitedWithCode(5),
              "Runtime error 005 at TransferFile deleting " +
                  src_ / "KORJUL04.QWK" + "\\.");
}

TEST(SameFileTest, ResultAndErrorCodes) {
  TempDir d;
  WriteFile(d / "A", "a");
  WriteFile(d / "B", "b");
  ASSERT_EQ(link((d / "A").c_str(), (d / "L").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
    std::uint16_t error;
    std::uint16_t dos_code;  // of the call that failed
  } cases[] = {
      {d / "A", d / "A", true, 0, 0},
      {d / "A", d / "L", true, 0, 0},
      {d / "A", d.path() + "./A", true, 0, 0},
      {d / "A", d / "B", false, 0, 0},
      {d / "A", d / "MISSING", false, 0, 0},
      {d / "MISSING", d / "A", false, 1, kDosFileNotFound},
      {d / "A", d / "NODIR/A", false, 2, kDosPathNotFound},
      {d / "A", d / "B/A", false, 2, kDosPathNotFound},  // B is no directory
      {d / "A", d.path(), false, 0, 0},  // attribute words differ
  };
  for (const Case& c : cases) {
    std::uint16_t error = 99;
    std::uint16_t dos_code = 99;
    EXPECT_EQ(SameFile(*DosEnv::Default(), c.a, c.b, &error, &dos_code), c.same)
        << c.a << " " << c.b;
    EXPECT_EQ(error, c.error) << c.a << " " << c.b;
    EXPECT_EQ(dos_code, c.dos_code) << c.a << " " << c.b;
  }
  FaultEnv env;
  env.fail_op = "GetFileId";
  env.fail_nth = 2;
  std::uint16_t error = 0;
  EXPECT_FALSE(SameFile(env, d / "A", d / "L", &error));
  EXPECT_EQ(error, 3);
}

// CopyFile with one host service failing: its code, what is left on disk,
// and that no handle stays open.
TEST(CopyFileTest, EachFailureHasItsCodeAndCleanUp) {
  struct Case {
    const char* op;
    int nth;
    bool kernel_copy;
    bool sync;
    std::uint16_t code;
    bool destination_stays;
  } cases[] = {
      {"GetAttr", 1, true, false, kCopyOpenSource, false},
      {"GetPermissions", 1, true, false, kCopyOpenSource, false},
      {"Open", 1, true, false, kCopyOpenSource, false},
      {"Create", 1, true, false, kCopyOpenDest, false},
      {"Read", 2, false, false, kCopyRead, false},
      {"Write", 1, false, false, kCopyWrite, false},
      {"Write", 3, false, false, kCopyWrite, false},
      {"GetFileTime", 1, true, false, kCopyGetStamp, false},
      {"SetFileTime", 1, true, false, kCopySetStamp, false},
      {"SetPermissions", 1, true, false, kCopySetStamp, false},
      {"Sync", 1, true, true, kCopyWrite, false},
      {"SyncEntry", 1, true, true, kCopyWrite, false},
      {"Close", 1, true, false, kCopyClose, true},
      // A kernel copy that gives up midway hands over to the buffer.
      {"CopyRange", 2, true, false, kCopyOk, true},
      {"Sync", 1, true, false, kCopyOk, true},  // only a move syncs
  };
  const std::string contents(300000, 'x');
  for (const Case& c : cases) {
    TempDir d;
    WriteFile(d / "SRC", contents);
    FaultEnv env;
    env.fail_op = c.op;
    env.fail_nth = c.nth;
    env.kernel_copy = c.kernel_copy;
    char buffer[8192];
    std::uint16_t code =
        CopyFile(env, d / "SRC", d / "DST", buffer, sizeof buffer, c.sync);
    SCOPED_TRACE(std::string(c.op) + " #" + std::to_string(c.nth));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(PathExists(d / "DST"), c.destination_stays);
    if (code == kCopyOk) {
      EXPECT_EQ(ReadFile(d / "DST"), contents);
    }
    EXPECT_TRUE(env.open_handles.empty());
  }
}

// Time and permissions go onto the open destination before it is synced,
// and a read-only copy that fails after that is still removed.
TEST(CopyFileTest, ReadOnlyCopyIsCompleteBeforeSyncAndRemovedOnFailure) {
  TempDir d;
  WriteFile(d / "SRC", "data");
  ASSERT_EQ(chmod((d / "SRC").c_str(), 0444), 0);
  char buffer[8192];
  FaultEnv ok_env;
  ASSERT_EQ(CopyFile(ok_env, d / "SRC", d / "DST", buffer, sizeof buffer, true),
            kCopyOk);
  EXPECT_EQ(ok_env.journal,
            (std::vector<std::string>{"Create " + d / "DST", "SetPermissions ",
                                      "Sync ", "SyncEntry " + d / "DST"}));
  ASSERT_EQ(chmod((d / "DST").c_str(), 0644), 0);
  ASSERT_EQ(unlink((d / "DST").c_str()), 0);
  for (const char* op : {"Sync", "SyncEntry"}) {
    FaultEnv env;
    env.fail_op = op;
    EXPECT_EQ(CopyFile(env, d / "SRC", d / "DST", buffer, sizeof buffer, true),
              kCopyWrite)
        << op;
    EXPECT_FALSE(PathExists(d / "DST")) << op;
  }
}

TEST(CopyFileTest, ShortWriteIsAWriteError) {
  TempDir d;
  WriteFile(d / "SRC", std::string(20000, 'x'));
  FaultEnv env;
  env.kernel_copy = false;
  env.short_write = true;
  char buffer[8192];
  EXPECT_EQ(CopyFile(env, d / "SRC", d / "DST", buffer, sizeof buffer, false),
            kCopyWrite);
  EXPECT_FALSE(PathExists(d / "DST"));
}

TEST(CopyFileTest, NeverReplacesAnExistingDestination) {
  TempDir d;
  WriteFile(d / "SRC", "new");
  WriteFile(d / "DST", "old");
  char buffer[8192];
  EXPECT_EQ(CopyFile(*DosEnv::Default(), d / "SRC", d / "DST", buffer,
                     sizeof buffer, false),
            kCopyOpenDest);
  EXPECT_EQ(ReadFile(d / "DST"), "old");
}

// Contents, exact modification time and permission bits, by either path.
TEST(CopyFileTest, CopyKeepsTimePermissionsAndReadOnly) {
  for (bool kernel_copy : {true, false}) {
    for (mode_t mode : {0640, 0444, 0751}) {
      TempDir d;
      std::string contents(200000, 'q');
      contents += "end";
      WriteFile(d / "SRC", contents);
      struct timespec times[2] = {{712929601, 500000000},
                                  {712929601, 500000000}};
      ASSERT_EQ(utimensat(AT_FDCWD, (d / "SRC").c_str(), times, 0), 0);
      ASSERT_EQ(chmod((d / "SRC").c_str(), mode), 0);
      FaultEnv env;
      env.kernel_copy = kernel_copy;
      char buffer[8192];
      ASSERT_EQ(
          CopyFile(env, d / "SRC", d / "DST", buffer, sizeof buffer, false),
          kCopyOk);
      struct stat st;
      ASSERT_EQ(stat((d / "DST").c_str(), &st), 0);
      EXPECT_EQ(ReadFile(d / "DST"), contents);
      EXPECT_EQ(st.st_mode & 07777, mode);
      EXPECT_EQ(st.st_mtim.tv_sec, 712929601);
      EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
    }
  }
}

TEST(CopyFileTest, MessagesOfTheCodes) {
  EXPECT_EQ(CopyErrorText(1), "Unable to open source file during copy");
  EXPECT_EQ(CopyErrorText(2), "Unable to open destination file during copy");
  EXPECT_EQ(CopyErrorText(3), "Error reading from source file during copy");
  EXPECT_EQ(CopyErrorText(4), "Error writing to destination file during copy");
  EXPECT_EQ(CopyErrorText(5),
            "Error getting Date/Time stamp for source file during copy");
  EXPECT_EQ(CopyErrorText(6),
            "Error getting Date/Time stamp for destination file during copy");
  EXPECT_EQ(CopyErrorText(7), "Error closing destination file during copy");
  EXPECT_EQ(CopyErrorText(8), "UnKnown error during copy operation");
}

}  // namespace
}  // namespace daytag
