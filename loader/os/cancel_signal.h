// The cancel signals: Ctrl-C, Ctrl-\, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2,
// SIGALRM and a SIGPIPE sent by another process (on Windows the console's
// Ctrl-C, Ctrl-Break and close) set a flag that the download reads at its
// next pass, instead of ending the process; a second one does the same. One
// file per system implements it; the build picks the file.
#pragma once

// Installs the handlers. Output that nobody reads any more (a pipe into
// `head`, a parent gone) is dropped rather than ending the process half-way
// through a download: the SIGPIPE of our own write cancels nothing.
void InstallCancelHandlers();

// True once a cancel signal came, or SignalCancel was called.
bool CancelSignalled();

// How many cancels came so far (signals and SignalCancel): a wait at the
// end sees whether a new one came since it began.
unsigned CancelSignalCount();

// Sets the flag as a signal does: for a cancel that comes another way (a
// batch's child whose parent asked it to, or has gone).
void SignalCancel();
