/*
 * The log step, which leaves the run's state as it is.
 */
#include "daytag/transaction_log.h"

namespace daytag {

void LogTransaction(RunState&) {}

}  // namespace daytag
