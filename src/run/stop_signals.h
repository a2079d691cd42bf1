// Ctrl-C and termination: the handlers only set a flag, which the run
// looks at between rows and around every wait.
#pragma once

namespace bmp565 {

// Ctrl-C and Ctrl-Break in a Windows console; SIGINT, SIGTERM, SIGHUP,
// SIGQUIT and SIGXCPU elsewhere, installed so that a call that waits returns
// at the signal, with SIGPIPE and SIGXFSZ ignored (a console reader that
// goes away, or a file size limit, fails a write instead).
void install_stop_handlers();
bool stop_requested();

// After a stop: a console write that still waits is interrupted within a
// second (SIGALRM; Linux).
void end_waits_soon();

}  // namespace bmp565
