#include "run/stop_signals.h"

#include <csignal>
#include <initializer_list>

#include "system/windows_api.h"
#ifndef _WIN32
#include <unistd.h>
#endif

namespace bmp565 {

namespace {

volatile std::sig_atomic_t stop_signal = 0;

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    stop_signal = 1;
    return TRUE;
}
#else
extern "C" void on_stop_signal(int signal_number)
{
    stop_signal = signal_number;
}

// Only interrupts a console write that waits after a stop.
extern "C" void on_alarm(int) {}
#endif

}  // namespace

void install_stop_handlers()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    // No SA_RESTART: a call that waits (a console write to a reader that
    // does not read) returns at the signal instead of waiting on, so the
    // run can stop.
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // What a terminal sends (Ctrl-C, Ctrl-\\, its closing or a dropped ssh
    // connection), what kill sends by default, and what a CPU time limit
    // sends first: each would otherwise end the process halfway through a
    // picture, leaving the pair unlike itself.
    for (const int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGXCPU}) sigaction(signal_number, &action, nullptr);
    // Under nohup a closed terminal is no reason to stop.
    struct sigaction hangup {};
    if (sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
    action.sa_handler = on_alarm;
    sigaction(SIGALRM, &action, nullptr);
    // A reader of the console lines that goes away (a pipe to `head`) must
    // not kill the run halfway through a picture: the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file size limit (ulimit -f) the write fails with EFBIG, which
    // is handled as any failed write, in whichever thread writes.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool stop_requested()
{
    return stop_signal != 0;
}

void end_waits_soon()
{
#ifndef _WIN32
    alarm(1);
#endif
}

}  // namespace bmp565
