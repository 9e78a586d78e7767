#pragma once

// The exit codes of calvero-sync. When connections of one run end differently,
// the code of the most serious outcome is returned, in this order: damaged
// state list, failed, busy, refused mass deletion, duplicates question
// unanswered, partial.
enum TSyncExitCode : int {
  ecOk = 0,                  // every connection was synchronised
  ecFailed = 1,              // a connection failed (or could not be started)
  ecUsage = 2,               // the command line is wrong
  ecPartial = 3,             // synchronised, but single writes failed (the next run retries them)
  ecBusy = 4,                // the connection's run lock is held by another run
  ecDamagedList = 5,         // the state list is damaged; nothing was changed
  ecUnanswered = 6,          // nothing exchanged: the duplicates question stayed unanswered
  ecMassDeletionRefused = 7  // the run would delete most of one side's items: refused
};

// How serious an exit code is, for picking the one of several connections.
inline int ExitCodeRank(int ACode) {
  switch (ACode) {
    case ecDamagedList:
      return 7;
    case ecFailed:
      return 6;
    case ecBusy:
      return 5;
    case ecMassDeletionRefused:
      return 4;
    case ecUnanswered:
      return 3;
    case ecPartial:
      return 2;
    case ecOk:
      return 0;
  }
  return 1;
}

// The more serious of two exit codes.
inline int WorseExitCode(int A, int B) {
  return ExitCodeRank(B) > ExitCodeRank(A) ? B : A;
}
