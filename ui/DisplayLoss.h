#pragma once

// The last moment before a lost display connection ends the process. On X11 Qt ends it with
// exit(), and exit handlers run. Qt's Wayland plugin, once the compositor's connection breaks,
// says so in a warning and then ends the process with _exit() from whichever thread found the
// break, the main thread or one of its own event threads: nothing runs after the warning.
//
// Once installed, that warning first runs fnStop on the main thread, where the window uses the
// link. From another thread the main thread is asked and awaited, for at most 1.5 s (an exchange
// it is in ends within one read time-out); after that the stop line goes straight to every drive
// that may run, as the crash handler sends it. Warnings go on to the handler that was there
// before. Qt's logging rules cannot switch this warning off: it would then never reach the
// handler. A second call only takes the new fnStop.
void InstallDisplayLossStop(void (*fnStop)());
