// Signals of a run: SIGINT, SIGTERM and SIGHUP only raise a flag, so that
// the file in hand finishes its steps before the run ends; SIGPIPE is
// ignored so that a closed pipe is a write error.
#ifndef DAYTAG_HOST_INTERRUPTS_H_
#define DAYTAG_HOST_INTERRUPTS_H_

namespace daytag {

// Installs the handlers (with SA_RESTART) for the rest of the program.
void DeferInterrupts();

// The number of the first interrupt signal received, or 0.
int PendingInterrupt();

// A write to a pipe whose reader is gone then fails (and is reported as a
// failed write) instead of ending the program with SIGPIPE.
void IgnoreBrokenPipe();

}  // namespace daytag

#endif  // DAYTAG_HOST_INTERRUPTS_H_
