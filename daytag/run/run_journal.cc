#include "daytag/run/run_journal.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/file_spec.h"
#include "daytag/core/error_text.h"
#include "daytag/core/log_journal_ids.h"
#include "daytag/records/journal_lines.h"
#include "daytag/records/journal_trust.h"
#include "daytag/records/record_opens.h"
#include "host/interrupts.h"
#include "host/process_env.h"

namespace daytag {
namespace {

// A folder of the run as a path the run uses it by ("mail/", "" for the
// current directory) and as the journal names it (absolute).
struct FolderName {
  std::string used;
  std::string absolute;
};

// The journal of a real run: every change is written before it is made; a
// write that fails stops the run before the change, as a failed log write
// does. Paths are written absolute, in the folders of the header.
class JournalRecorder final : public ChangeRecorder {
 public:
  JournalRecorder(JournalWriter& writer, std::vector<FolderName> folders)
      : writer_(writer), folders_(std::move(folders)) {}
  RunStop Record(const Change& change) override {
    // One Change kept for every line: its paths' room serves the next.
    line_.kind = change.kind;
    Absolute(change.from, &line_.from);
    Absolute(change.to, &line_.to);
    line_.size = change.size;
    line_.time = change.time;
    line_.id = change.id;
    line_.has_id = change.has_id;
    line_.has_facts = change.has_facts;
    line_.born = change.born;
    line_.born_known = change.born_known;
    return Stopped(writer_.Record(line_));
  }
  void Retract() override { writer_.Retract().IgnoreError(); }
  RunStop Renumbered(std::string_view path, const FileId& id) override {
    Absolute(std::string(path), &line_.to);
    return Stopped(writer_.RecordNewId(line_.to, id));
  }

 private:
  RunStop Stopped(DosCode code) const {
    if (!code) return {};
    return StopOnError(code, "journal writing " + writer_.path());
  }

  // *out gets path as the journal names it ("" stays "").
  void Absolute(const std::string& path, std::string* out) const {
    if (path.empty()) {
      out->clear();
      return;
    }
    // The folder whose path leads to the name (the longer one first: a
    // target inside the source directory).
    const FolderName* best = nullptr;
    for (const FolderName& f : folders_) {
      if (path.compare(0, f.used.size(), f.used) == 0 &&
          path.find('/', f.used.size()) == std::string::npos &&
          (best == nullptr || f.used.size() > best->used.size())) {
        best = &f;
      }
    }
    if (best == nullptr) {
      out->assign(path);
      return;
    }
    out->assign(best->absolute);
    out->append(path, best->used.size());
  }

  JournalWriter& writer_;
  std::vector<FolderName> folders_;
  Change line_;
};

// A folder the run uses, absolute: the real path where it exists (links
// and ".." resolved), else the working directory and the path as given.
std::string AbsoluteFolder(const std::string& cwd, const std::string& used) {
  std::string path;
  if (ProcessEnv::Default()->CanonicalPath(used.empty() ? "." : used, &path) !=
      kDosOk) {
    path = used.empty() || used.front() != '/' ? cwd + "/" + used : used;
  }
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

std::string JournalTime(DosEnv& env) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  env.GetDate(&year, &month, &day);
  env.GetTime(&hour, &minute, &second);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month,
                day, hour, minute, second);
  return text;
}

RunJournal::RunJournal(std::string path, bool dry_run, DosEnv* host,
                       DosEnv* disk)
    : path_(std::move(path)),
      dry_run_(dry_run),
      host_(host),
      disk_(disk),
      writer_(dry_run ? host : disk) {}

RunStop RunJournal::Open(Console& console, const JournalRun& run) {
  if (path_.empty()) return {};
  std::string dir;
  DosCode code = disk_->GetCurrentDir(&dir);
  JournalDoubt trust = JournalDoubt::kNone;
  std::vector<FolderName> folders;
  std::vector<std::string> absolute;
  if (code == kDosOk) {
    std::vector<std::string> used = {std::string(run.source_dir)};
    const Settings& s = *run.settings;
    if (IsTransfer(s.TransferMode)) {
      used.push_back(s.TargetDir.str());
    }
    for (const std::string& u : used) {
      FolderName f{u, AbsoluteFolder(dir, u)};
      if (std::find(absolute.begin(), absolute.end(), f.absolute) ==
          absolute.end()) {
        absolute.push_back(f.absolute);
      }
      folders.push_back(std::move(f));
    }
    OpenRefusal refusal = OpenRefusal::kNone;
    code = folder_.Open(host(), path_, &refusal);
    if (refusal == OpenRefusal::kForeignLink) {
      console.WriteLine(ForeignLinkFolderText(SplitFileSpec(path_).dir));
      return RunStop::Told();
    }
    // A journal its undo would refuse is refused before anything is
    // written, with the reason the undo would give.
    if (code == kDosOk) {
      trust = JournalTrustAt(host(), folder_.handle(), folder_.name());
      if (trust != JournalDoubt::kNone) code = kDosAccessDenied;
    }
    if (code == kDosOk) {
      code = writer_.Open(
          folder_.handle(), folder_.name(), path_,
          FormatRunHeader(JournalTime(*disk_), dir, absolute, *run.words));
    }
  }
  if (code != kDosOk) {
    // Interrupted while another run held the journal.
    if (int sig = PendingInterrupt()) return RunStop::Signal(sig);
    std::string reason(trust != JournalDoubt::kNone
                           ? DoubtText(trust)
                           : RefusalText(writer_.refusal()));
    if (!reason.empty()) reason = ": " + reason;
    console.WriteLine("Unable to write to the journal " + path_ + " (error " +
                      std::to_string(code.number()) + ")" + reason +
                      ". Terminating program...");
    return RunStop::Told();
  }
  id_known_ = writer_.Identity(&id_) == kDosOk;
  // Lines go in writes of their own under a watch, which lives long and
  // writes a line now and then (a reader following the file sees each at
  // once, never reserved room), and where a log that is the journal itself
  // appends to it between the lines.
  if (run.watch || !id_known_ ||
      IsLogIdentity(*host_, *run.settings, *run.log_folder, id_)) {
    writer_.WriteEveryLine();
  }
  // A dry run's journal only takes its name: the changes stay in the list.
  if (!dry_run_) {
    recorder_ = std::make_unique<JournalRecorder>(writer_, std::move(folders));
  }
  return {};
}

bool RunJournal::Identity(FileId* id) const {
  if (!id_known_) return false;
  *id = id_;
  return true;
}

DosCode RunJournal::CloseFile() {
  if (closed_) return kDosOk;
  closed_ = true;
  if (folder_.tried()) folder_.Close(host());
  if (!writer_.is_open()) return kDosOk;
  return writer_.Close();
}

RunStop RunJournal::Close() {
  if (DosCode code = CloseFile(); code != kDosOk) {
    return RunStop(code, "journal closing " + path_);
  }
  return {};
}

}  // namespace daytag
