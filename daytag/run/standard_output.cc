/*
 * Joins the text and its line end into one Write call and turns a failed write into a RunStop.
 */
#include "daytag/run/standard_output.h"

#include <string>

#include "host/console.h"

namespace daytag {

RunStop WriteStandardOutput(DosEnv& disk, std::string_view text) {
  std::string line(text);
  line += '\n';
  std::size_t written = 0;
  DosCode code = disk.Write(kStdOutHandle, line.data(), line.size(), &written);
  // A short write can come with kDosOk: 10 bytes written of 12 still counts as an error.
  if (code == kDosOk && written != line.size()) code = kDosDiskWriteError;
  if (code != kDosOk && StandardOutputReaderGone())
    return RunStop::OutputGone();
  return StopOnError(code, "preview writing standard output");
}

}  // namespace daytag
