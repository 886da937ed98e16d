#include "daytag/records/transaction_log.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "daytag/core/error_text.h"
#include "daytag/names/date_pictures.h"
#include "daytag/records/record_opens.h"
#include "host/dos_file.h"
#include "host/file_exists.h"

namespace daytag {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kEndOfFileMark = 0x1A;
// How far from the end an end-of-file mark is looked for.
constexpr std::size_t kMarkWindow = 128;

// A log entry put together in place: the longest one (every path and text
// at its full 255 characters) fits.
class EntryBuffer {
 public:
  // the parts of a line, joined in the order written
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
  void AddLine(std::string_view a, std::string_view b = {},
               std::string_view c = {}, std::string_view d = {}) {
    Put(a);
    Put(b);
    Put(c);
    Put(d);
    Put(kLineEnd);
  }
  void AddRule() {
    std::memset(text_ + size_, '=', kRuleWidth);
    size_ += kRuleWidth;
    Put(kLineEnd);
  }
  std::string_view view() const { return {text_, size_}; }

 private:
  static constexpr std::size_t kRuleWidth = 57;
  void Put(std::string_view s) {
    if (s.empty()) return;  // an empty view may hold no pointer at all
    std::memcpy(text_ + size_, s.data(), s.size());
    size_ += s.size();
  }
  char text_[2048];
  std::size_t size_ = 0;
};

// The entry's date line: today's date by the log's picture, formatted again
// only when the date changes (a run over many files asks it for each).
std::string_view TodayText(DosEnv& env) {
  static int year = -1;
  static int month = -1;
  static int day = -1;
  static LString<40> text;
  int y = 0;
  int m = 0;
  int d = 0;
  env.GetDate(&y, &m, &d);
  if (y != year || m != month || d != day) {
    text = FormatDate("www nnn dd yyyy", DayOfDate(y, m, d));
    year = y;
    month = m;
    day = d;
  }
  return text.view();
}

// Cuts the file at the first end-of-file mark within its last 128 bytes
// that stands after the file's last line end: a 1Ah inside a line (a path
// of an entry may hold one) is text, not a mark. Returns 0 or the DOS code
// of the failed step. *size_io: the file's size, then its size after.
DosCode CutEndOfFileMark(DosEnv& env, DosHandle h, std::int64_t* size_io) {
  const std::int64_t size = *size_io;
  if (size <= 0) return kDosOk;
  std::size_t window = size < static_cast<std::int64_t>(kMarkWindow)
                           ? static_cast<std::size_t>(size)
                           : kMarkWindow;
  std::int64_t start = size - static_cast<std::int64_t>(window);
  char tail[kMarkWindow];
  std::size_t got = 0;
  if (DosCode code = env.ReadAt(h, start, tail, window, &got)) {
    return code;
  }
  // After the last line end of the window; a window without one lies
  // wholly in the last line, which has no line end after it either.
  std::size_t i = std::string_view(tail, got).rfind('\n');
  i = i == std::string_view::npos ? 0 : i + 1;
  for (; i < got; ++i) {
    if (tail[i] == kEndOfFileMark) {
      *size_io = start + static_cast<std::int64_t>(i);
      return env.Truncate(h, *size_io);
    }
  }
  return kDosOk;
}

// The log file as the run opens it: its name in its folder.
struct LogName {
  DosDir dir = kWorkingDir;
  std::string_view name;
};

// Opens an existing log for appending and cuts its end-of-file mark (or,
// with empty, all of it): the open tells the size and identity, one read
// the end (then the entry's one write and the close); a mark cut costs a
// second open and read. *opening: why the open refused it, or the log's
// identity and its size before the entry.
DosCode OpenForAppend(DosEnv& env, const LogName& at, bool empty, DosFile* log,
                      OpenReply* opening) {
  DosFile file(env);
  std::int64_t& size = opening->size;
  if (DosCode code = file.OpenAt(at.dir, at.name, kLogOpen, opening)) {
    return code;
  }
  if (empty) {
    size = 0;
    if (DosCode code = env.Truncate(file.get(), 0)) return code;
    *log = std::move(file);
    return kDosOk;
  }
  const std::int64_t uncut = size;
  if (DosCode code = CutEndOfFileMark(env, file.get(), &size)) return code;
  if (size != uncut) {
    // A file system may write the next entry through the handle that cut
    // the file at a wrong offset (fusefat does, over the first entry): the
    // log is opened again and its end read again before the entry goes in.
    if (DosCode code = file.Close()) return code;
    if (DosCode code = file.OpenAt(at.dir, at.name, kLogOpen, opening)) {
      return code;
    }
    if (DosCode code = CutEndOfFileMark(env, file.get(), &size)) return code;
  }
  *log = std::move(file);
  return kDosOk;
}

// Creates the log and opens it for appending as an existing log is opened:
// a write on the create handle would land at its own offset and could
// overwrite an entry another run appended in the meantime. A log that a
// concurrent run created first is appended to.
DosCode CreateForAppend(DosEnv& env, const LogName& at, DosFile* log,
                        OpenReply* opening) {
  DosFile created(env);
  DosCode code = created.OpenAt(
      at.dir, at.name,
      {OpenKind::kCreate, OpenMode::kReadWrite, CreateMode::kNew}, opening);
  if (code != kDosOk) {
    if (FileExistsAt(env, at.dir, at.name)) {
      return OpenForAppend(env, at, false, log, opening);
    }
    return code;
  }
  if ((code = created.Close())) return code;
  return OpenForAppend(env, at, false, log, opening);
}

// Opens the log as the run's first or a later entry needs it. The empty
// name is the standard output, which is neither created, truncated nor
// closed. An existing log is emptied through the handle that the checks of
// the run's own files let through, never by a create of its path.
DosCode OpenLog(const RunContext& run, RunCaches& caches, DosFile* log,
                OpenReply* opening) {
  bool first = caches.first_log_write;
  caches.first_log_write = false;
  std::string_view path = run.settings.LogFileName.view();
  DosEnv& env = *run.env;
  if (path.empty()) {
    *log = DosFile::Unowned(env, kStdOutHandle);
    return kDosOk;
  }
  // By its name in its folder, opened once before the run's first file.
  OwnFolder& folder = caches.log_folder;
  OpenRefusal refusal = OpenRefusal::kNone;
  if (!folder.tried()) folder.Open(env, path, &refusal).IgnoreError();
  if (!folder.is_open()) return folder.code();
  const LogName at{folder.handle(), folder.name()};
  if (first && run.settings.LogMode == LogMode::kOverwrite) {
    DosCode code = OpenForAppend(env, at, true, log, opening);
    if (code != kDosFileNotFound) return code;
    return CreateForAppend(env, at, log, opening);
  }
  if (first && !FileExistsAt(env, at.dir, at.name)) {
    return CreateForAppend(env, at, log, opening);
  }
  return OpenForAppend(env, at, false, log, opening);
}

// Where a run-time error stop of the log happened: the step and the log.
// the step and the path, in the order of the location text
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
std::string Location(std::string_view step, std::string_view path) {
  std::string where = "LogTransaction ";
  where += step;
  where += ' ';
  where += path.empty() ? std::string_view("standard output") : path;
  return where;
}

}  // namespace

namespace {

void FillLogEntry(const RunContext& run, const FileRecord& file,
                  EntryBuffer* entry) {
  const Settings& s = run.settings;
  entry->AddRule();
  entry->AddLine("Original file     : ", run.SourceDir.view(),
                 file.BaseName.view(), file.BaseExt.view());
  entry->AddLine("New file name     : ", file.NewName.view(),
                 file.NewExt.view());
  entry->AddLine("Transaction occured ", TodayText(*run.env));
  // A file left alone under the name it bore was neither copied nor moved.
  const TransferMode transfer =
      file.already_named ? TransferMode::kNeither : s.TransferMode;
  if (transfer == TransferMode::kMove) {
    entry->AddLine("The file was moved to ", s.TargetDir.view());
  } else if (transfer == TransferMode::kCopy) {
    entry->AddLine("The file was copied to ", s.TargetDir.view());
  }
  if (file.ErrorText.empty()) {
    entry->AddLine("No errors during transaction");
  } else {
    entry->AddLine("Error : ", file.ErrorText.view());
  }
}

}  // namespace

std::string LogEntry(const RunContext& run, const FileRecord& file) {
  EntryBuffer entry;
  FillLogEntry(run, file, &entry);
  return std::string(entry.view());
}

LogResult LogTransaction(const RunContext& run, RunCaches& caches,
                         const FileRecord& file) {
  DosFile log(*run.env);
  OpenReply opening;
  if (DosCode code = OpenLog(run, caches, &log, &opening)) {
    const OpenRefusal refusal = opening.refusal;
    std::string line = "Unknown error while trying to write to log file (" +
                       std::to_string(code.number()) + ")";
    if (refusal != OpenRefusal::kNone) {
      line += ": ";
      line += RefusalText(refusal);
    }
    run.console->WriteLine(line);
    // Once a run, the line that names the log and the cause.
    if (!caches.log_failure_told) {
      caches.log_failure_told = true;
      std::string cause(RefusalText(refusal));
      if (cause.empty()) cause = code.Reason();
      run.console->WriteLine("daytag: cannot write the log " +
                             run.settings.LogFileName.str() + ": " + cause);
    }
    return {{}, line};
  }
  std::string_view path = run.settings.LogFileName.view();
  // A log whose name now stands for a file the run renamed or made (a
  // packet) is not written: the file keeps its bytes. Its identity is the
  // open's where the host told it.
  FileId id = opening.id;
  if (!path.empty() &&
      (!(id == FileId()) || run.env->GetHandleId(log.get(), &id) == kDosOk) &&
      caches.file_ids.made.Contains(id)) {
    LogResult refused{{},
                      "Unknown error while trying to write to log file (5): "
                      "it is a file this run renamed or made"};
    run.console->WriteLine(refused.not_written);
    return refused;
  }
  EntryBuffer buffer;
  FillLogEntry(run, file, &buffer);
  const std::string_view entry = buffer.view();
  std::size_t written = 0;
  DosCode code =
      run.env->Write(log.get(), entry.data(), entry.size(), &written);
  if (code == kDosOk && written != entry.size()) code = kDosDiskWriteError;
  if (code != kDosOk) {
    // What the disk took of the entry goes again: the log ends with a
    // whole entry.
    if (written > 0 && !path.empty()) {
      run.env->Truncate(log.get(), opening.size).IgnoreError();
    }
    return {RunStop(code, Location("writing", path)), ""};
  }
  if ((code = log.Close())) {
    return {RunStop(code, Location("closing", path)), ""};
  }
  return {};
}

}  // namespace daytag
