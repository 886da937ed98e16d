#include "setup/record_io.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "host/defaults_files.h"

namespace daytag {
namespace {

// How often the len bytes of pattern occur in the open file, counted up to
// 2; empty when the file cannot be read.
std::optional<int> CountOccurrences(ExePatchFile& file,
                                    const std::uint8_t* pattern,
                                    std::size_t len) {
  std::int64_t size = 0;
  if (!file.Size(&size).ok()) return std::nullopt;
  constexpr std::size_t kChunk = 32768;
  std::string buf;
  int found = 0;
  for (std::int64_t pos = 0; pos < size && found < 2;) {
    std::size_t n =
        static_cast<std::size_t>(std::min<std::int64_t>(kChunk, size - pos));
    std::size_t kept = buf.size();
    buf.resize(kept + n);
    if (!file.ReadAt(pos, buf.data() + kept, static_cast<std::uint16_t>(n))
             .ok()) {
      return std::nullopt;
    }
    pos += static_cast<std::int64_t>(n);
    std::string_view text(buf);
    std::string_view want(reinterpret_cast<const char*>(pattern), len);
    for (std::size_t at = text.find(want); at != std::string_view::npos;
         at = text.find(want, at + 1)) {
      ++found;
    }
    // The last len - 1 bytes go on with the next chunk, so that a match on
    // the border is seen whole, and once.
    buf.erase(0, buf.size() - std::min(buf.size(), len - 1));
  }
  return found;
}

std::string StatusText(const char* what, PatchStatus status,
                       const char* consequence) {
  return std::string(what) + " (status " + std::to_string(status.Number()) +
         "), " + consequence;
}

// Every open of the file a run edits, and its making, go through here.
DosCode OpenEdited(ExePatchFile& file, const EditPlan& plan) {
  return plan.create ? file.Create(plan.path, kSetupSearchBuffer)
                     : file.Open(plan.path, SystemStamp, kSetupSearchBuffer);
}

// Finds the one record of this version in the open file and reads it into
// *record; *offset is where it lies.
SetupEnd ReadRecord(ExePatchFile& file, Console& console,
                    const LString<255>& exe_name, DefaultsBlock* record,
                    std::int64_t* offset) {
  // The working copy starts as the shipped record; its first five bytes are
  // the marker, so only a record of this very version is found.
  *record = ShippedDefaults();
  std::optional<std::int64_t> found;
  if (!file.SearchBackward(RecordBytes(*record), kMarkerSize, 0, &found).ok() ||
      !found) {
    console.WriteLine("Failed to find configuration area, halting program");
    return SetupEnd::kBadRecord;
  }
  *offset = *found;
  // Which of two records daytag reads cannot be known from outside; saving
  // into the other would change nothing a run sees.
  const std::optional<int> records =
      CountOccurrences(file, RecordBytes(*record), kMarkerSize);
  if (!records) {
    console.WriteLine("Failed to find configuration area, halting program");
    return SetupEnd::kBadRecord;
  }
  if (*records > 1) {
    console.WriteLine(
        "Failed to find configuration area: the marker occurs more than once "
        "in " +
        exe_name.str() + ", halting program");
    return SetupEnd::kBadRecord;
  }
  if (!file.ReadAt(*offset, RecordBytes(*record), kDefaultsBlockSize).ok()) {
    // A record cut off by the end of the file: the form would show values
    // that are not daytag's, and a save would write past its end.
    console.WriteLine("Failed to read configuration area, halting program");
    return SetupEnd::kBadRecord;
  }
  return SetupEnd::kOk;
}

// Makes the folder of a new defaults file; false after the console line.
bool MakeFolderOf(ProcessEnv& process, Console& console,
                  const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const DosCode code = process.MakeFolders(folder);
  if (code == kDosOk) return true;
  console.WriteLine("Failed to make the folder " + folder + " (" +
                    code.Reason() + "), defaults not saved");
  return false;
}

}  // namespace

SetupEnd LoadExecutable(ExePatchFile& file, ProcessEnv& process,
                        Console& console, const EditPlan& plan,
                        const LString<255>& exe_name, DefaultsBlock* record,
                        std::int64_t* offset) {
  // Opened for reading and writing, so a file that may not be written is
  // refused before anything else happens. Until the save, the file is only
  // read; every early return closes it as it was.
  if (const DosCode code = OpenEdited(file, plan)) {
    console.WriteLine("Failed to open EXE file, halting program");
    if (code == kDosAccessDenied && process.IsRunningProgram(plan.path)) {
      // Linux lets no one write the file of a running program.
      console.WriteLine(exe_name.str() +
                        " is busy: a daytag runs from it (a watch, say); "
                        "run tagsetup again once it has ended, or without a "
                        "path to edit " +
                        UserFileText(plan) + ", which daytag reads first.");
    } else if (code == kDosAccessDenied) {
      console.WriteLine(exe_name.str() +
                        " may not be written. For defaults of your own, run "
                        "tagsetup without a path: it edits " +
                        UserFileText(plan) + ", which daytag reads first.");
    }
    return SetupEnd::kFailed;
  }
  return ReadRecord(file, console, exe_name, record, offset);
}

SetupEnd LoadDefaultsFile(ExePatchFile& file, Console& console,
                          const EditPlan& plan, DefaultsBlock* record) {
  if (const DosCode code = OpenEdited(file, plan)) {
    console.WriteLine("Failed to open " + plan.path + " (error " +
                      std::to_string(code.number()) + "), halting program");
    return SetupEnd::kFailed;
  }
  std::int64_t size = 0;
  PatchStatus status = file.Size(&size);
  if (status.ok() && size == static_cast<std::int64_t>(kDefaultsBlockSize)) {
    status = file.ReadAt(0, RecordBytes(*record), kDefaultsBlockSize);
  }
  if (!status.ok()) {
    console.WriteLine("Failed to read configuration area, halting program");
    return SetupEnd::kBadRecord;
  }
  if (std::string fault = DefaultsRecordFault(size, *record); !fault.empty()) {
    console.WriteLine("Failed to find configuration area, halting program");
    console.WriteLine(plan.path + ": " + fault);
    return SetupEnd::kBadRecord;
  }
  return SetupEnd::kOk;
}

SetupEnd ReadStartRecord(DosEnv& env, Console& console, const EditPlan& plan,
                         DefaultsBlock* record) {
  if (plan.start_is_file) {
    DefaultsFileRead read = ReadDefaultsFile(env, plan.start_from, record);
    if (read.kind == DefaultsFileRead::Kind::kRead) return SetupEnd::kOk;
    console.WriteLine("Failed to read configuration area, halting program");
    console.WriteLine(plan.start_from + ": " + read.why);
    return SetupEnd::kBadRecord;
  }
  ExePatchFile file(&env);
  LString<255> exe_name;
  exe_name = plan.start_from;
  if (file.Open(plan.start_from, SystemStamp, kSetupSearchBuffer,
                OpenMode::kRead)) {
    console.WriteLine("Failed to open EXE file, halting program");
    return SetupEnd::kFailed;
  }
  std::int64_t offset = 0;
  return ReadRecord(file, console, exe_name, record, &offset);
}

SetupEnd SaveRecord(DosEnv& env, ProcessEnv& process, ExePatchFile& file,
                    Console& console, const EditPlan& plan,
                    const DefaultsBlock& record, std::int64_t offset) {
  if (plan.create) {
    if (!MakeFolderOf(process, console, plan.path)) return SetupEnd::kFailed;
    if (const DosCode code = OpenEdited(file, plan)) {
      console.WriteLine("Failed to make " + plan.path + " (error " +
                        std::to_string(code.number()) +
                        "), defaults not saved");
      return SetupEnd::kFailed;
    }
  }
  if (const PatchStatus status =
          file.WriteAt(offset, RecordBytes(record), kDefaultsBlockSize);
      !status.ok()) {
    console.WriteLine(StatusText("Failed to write configuration area", status,
                                 "defaults not saved"));
    // A file made for this save holds nothing daytag could read.
    if (plan.create) {
      file.Close().IgnoreError();
      env.Delete(plan.path).IgnoreError();
    }
    return SetupEnd::kFailed;
  }
  if (const PatchStatus status = file.Close(); !status.ok()) {
    console.WriteLine(StatusText("Failed to close EXE file", status,
                                 "defaults may not be saved"));
    return SetupEnd::kFailed;
  }
  return SetupEnd::kOk;
}

}  // namespace daytag
