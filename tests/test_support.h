// Helpers for tests: scratch directories, files with chosen stamps, and
// running the built programs.
#ifndef DAYTAG_TESTS_TEST_SUPPORT_H_
#define DAYTAG_TESTS_TEST_SUPPORT_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/defaults_block.h"

namespace daytag::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The directory's path, ending in '/'.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Writes a file (creating or replacing it).
void WriteFile(const std::string& path, const std::string& contents);
// The whole file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);
// Sets the file's modification and access time to a local time.
void SetLocalMtime(const std::string& path, int year, int month, int day,
                   int hour = 12, int minute = 0, int second = 0);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& dir);
// Unlinks every entry directly in dir (ending in '/') but its folders.
void EmptyDir(const std::string& dir);
// The fields a journal's rename line gives the entry at path (never
// following a link): size, modification time, device and inode, and the
// birth time where the file system tells it ("" when path is missing).
std::string RenameFacts(const std::string& path);
// The console text of a run without the line --verbose gives on the
// process's confinement ("Confined by ..." or "Not confined: ...").
std::string WithoutProtectionLine(const std::string& err);

// Why a program's confinement cannot be watched here ("" when it can): no
// strace installed, or a kernel without Landlock.
std::string WhyNoConfinementTrace();
// The prefix (ProcessOptions::prefix) that runs a program under strace,
// with its landlock_restrict_self calls, and its children's, into trace.
std::vector<std::string> ConfinementTrace(const std::string& trace);
// True when the text of such a trace holds a restriction that succeeded.
bool ConfinedInTrace(const std::string& trace_text);

struct ProcessResult {
  int exit_status = -1;  // exit code, or 128 + signal
  std::string out;       // standard output
  std::string err;       // standard error
};

struct ProcessOptions {
  std::string cwd;                         // "" keeps the current one
  std::map<std::string, std::string> env;  // set on top of the current one
  std::vector<std::string> unset_env;      // removed from the environment
  std::string stdin_data;
  // Standard output is a pipe whose reader is closed before the program
  // starts: every write to it fails (out stays empty).
  bool stdout_reader_closed = false;
  // e.g. {"faketime", "2026-12-22 10:00:00"} for a fixed clock; file
  // times stay real (NO_FAKE_STAT is set under faketime).
  std::vector<std::string> prefix;
  int timeout_seconds = 60;
};

// Runs program with args and waits for it (killed after the timeout).
ProcessResult RunProgram(const std::string& program,
                         const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// RunProgram in the folder cwd, with the other options as default.
ProcessResult RunIn(const std::string& cwd, const std::string& program,
                    const std::vector<std::string>& args);

// What daytag writes first in every run, as shipped.
inline constexpr const char* kBannerText =
    "DAYTAG - The Datemark Utility. Version 1.05\n"
    "The latest version can always be found at the\n"
    "DAYTAG project's source repository (see the README that comes with "
    "it)\n";

// Offset of the only defaults record in an executable's bytes (the marker
// 04 31 2E 30 35), or -1 when the marker is missing or occurs twice.
long FindRecord(const std::string& image);

// Copies the executable at from to to (mode 0755) with its defaults record
// changed by edit; false when the record is not found.
bool CopyWithRecord(const std::string& from, const std::string& to,
                    const std::function<void(DefaultsBlock&)>& edit);

// The user id of nobody, or 65534 where the system names no such user.
uid_t NobodyUid();

// The prefix (ProcessOptions::prefix) that runs a program as the ordinary
// user nobody, group nogroup; only root may switch users so.
inline const std::vector<std::string> kAsNobody = {
    "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
// Why kAsNobody cannot run a program here ("" when it can): not root, no
// setpriv on the PATH, or no user nobody or group nogroup.
std::string WhyNotAsNobody();

// The rows of a table of cases that could not run here, each with its
// reason. A test that has any ends with GTEST_SKIP() << rows.Text(), so
// that the run reports the test as skipped, not as passed.
class SkippedRows {
 public:
  void Add(const std::string& row, const std::string& why);
  bool empty() const { return rows_.empty(); }
  // "N row(s) could not run here: ROW (WHY); ...".
  std::string Text() const;

 private:
  std::vector<std::string> rows_;
};

// Three letters of i's own ("AAA", "AAB"... for i below 17576) followed by
// tail: files so named share no date-coded name and need no numbering.
std::string LetterName(int i, const std::string& tail);

// Splits text into lines at '\n' (no empty last line).
std::vector<std::string> Lines(const std::string& text);

// Runs command through /bin/sh, its output dropped: its exit status.
int Shell(const std::string& command);
// True when the program name is on the PATH.
bool HasProgram(const std::string& name);
// Waits (up to 20 s) for dir (ending in '/') to become a mount point: a
// FUSE daemon mounts in the background. False when it never did.
bool WaitForMount(const std::string& dir);

}  // namespace daytag::testing

#endif  // DAYTAG_TESTS_TEST_SUPPORT_H_
