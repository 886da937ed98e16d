#include "daytag/run/file_lines.h"

#include "daytag/run/standard_output.h"
#include "host/console.h"

namespace daytag {

FileLines::FileLines(bool shows, DosEnv* disk, Progress& progress)
    : shows_(shows),
      disk_(disk),
      progress_(progress),
      stdout_is_terminal_(StandardOutputIsTerminal()) {}

RunStop FileLines::AfterFile(const RunContext& run, const FileRecord& file) {
  if (!shows_) return {};
  BeforeStandardOutput();
  return WriteStandardOutput(*disk_, PreviewLine(run, file, changes_.changes));
}

RunStop FileLines::Stopping(const RunContext& run, const FileRecord& file,
                            const RunStop& stop) {
  if (!shows_ || stop.quiet()) return stop;
  // A stop the real run would come to ends the preview there too, with
  // the file's line telling it.
  FileRecord stopped = file;
  stopped.ErrorText = stop.Line();
  BeforeStandardOutput();
  RunStop own =
      WriteStandardOutput(*disk_, PreviewLine(run, stopped, changes_.changes));
  return own ? own : stop;
}

}  // namespace daytag
