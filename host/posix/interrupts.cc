/*
 * Turns SIGINT, SIGTERM and SIGHUP into a flag the program polls, and makes a write to a broken
 * pipe fail with EPIPE instead of ending the process.
 */
#include "host/interrupts.h"

#include <signal.h>

#include <initializer_list>

namespace daytag {
namespace {

volatile sig_atomic_t g_pending = 0;

void OnInterrupt(int sig) {
  // The first signal is kept; later ones do not replace it.
  if (g_pending == 0) g_pending = sig;
}

}  // namespace

void DeferInterrupts() {
  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int PendingInterrupt() { return g_pending; }

void IgnoreBrokenPipe() {
  struct sigaction sa = {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

}  // namespace daytag
