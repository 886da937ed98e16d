// The transaction log. (Placeholder until the log lands.)
#ifndef DAYTAG_DAYTAG_TRANSACTION_LOG_H_
#define DAYTAG_DAYTAG_TRANSACTION_LOG_H_

#include "daytag/run_state.h"

namespace daytag {

// Appends one entry for the file in hand to the log.
void LogTransaction(RunState& state);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_TRANSACTION_LOG_H_
