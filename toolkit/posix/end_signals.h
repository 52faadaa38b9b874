// The signals that ask a program to end, SIGTERM (a daemon, kill), SIGINT
// (Ctrl+C) and SIGHUP (the terminal gone), as the Linux backends' event loops
// take them: noted when they come, and ending the form at the loop's next
// look, so that a pass in progress is drawn to its end.
#pragma once

#include <csignal>

namespace toolkit {

// From now on each of the three is caught rather than ending the program at
// once; one that was ignored when the program started stays ignored (nohup
// ignores SIGHUP, a shell a background job's SIGINT). Before this is called
// they keep their default; calls after the first do nothing.
void CatchEndSignals();

// To poll beside the connection: readable once an ending signal has come;
// -1 (which poll passes over) while they are not caught.
int EndSignalFd();

// True once an ending signal has come; it stays so.
bool EndSignalCame();

// The flag the handler sets, for a wait that cannot poll.
const volatile std::sig_atomic_t* EndSignalFlag();

}  // namespace toolkit
