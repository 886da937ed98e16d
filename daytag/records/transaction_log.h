// The transaction log: one entry of five or six CR LF lines per file handed
// to the rename step, in the file named by LogFileName (standard output when
// the name is empty). The file is opened and closed for every entry.
#ifndef DAYTAG_DAYTAG_RECORDS_TRANSACTION_LOG_H_
#define DAYTAG_DAYTAG_RECORDS_TRANSACTION_LOG_H_

#include <string>
#include <string_view>

#include "daytag/core/run_context.h"
#include "daytag/core/run_stop.h"

namespace daytag {

// The entry for the file in hand, CR LF line ends included: separator,
// original path, new name, today's date, the transfer line when
// TransferMode is 'M' or 'C' and the file was not left alone under the name
// it already bore, and the outcome from ErrorText.
std::string LogEntry(const RunContext& run, const FileRecord& file);

// Adds the entry for the file in hand to the log.
// REQUIRES: LogMode is 'A' or 'O' (the driver refuses others and does not
// call this for 'N').
// Reads run and file; the first call of a run clears caches' first_log_write;
// with 'O' it truncates the log, with 'A' it creates a missing one; every other
// call appends. When appending, an end-of-file mark (1Ah) in the last 128 bytes
// is cut first. An open failure writes one console line (Unknown error ...
// (code)) and, the first time in the run, a second that names the log and the
// cause; the result holds the first of those lines as not_written; a failed
// or short write and a failed close return the run-time error stop. The entry
// reaches the file in one write on a handle opened for appending, so that
// entries of concurrent runs never mix. Never writes into a file the run
// renamed or made (caches.file_ids).
struct [[nodiscard]] LogResult {
  RunStop stop;             // the run-time error stop of a write or close
  std::string not_written;  // the console line that told why; "" otherwise
  bool written() const { return !stop && not_written.empty(); }
};
LogResult LogTransaction(const RunContext& run, RunCaches& caches,
                         const FileRecord& file);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RECORDS_TRANSACTION_LOG_H_
