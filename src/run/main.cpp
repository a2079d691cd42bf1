// bmp565's entry: its arguments (--help and --version; any other is
// ignored), the standard streams it is given, and the run.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "run/conversion_run.h"
#include "run/stop_signals.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// A standard stream that was closed would hand its number to the first
// file opened: the table would receive the console lines. It is held on
// the null device instead, and a closed standard output counts as a failed
// console write.
bool hold_closed_standard_streams()
{
    bool output_closed = false;
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) continue;
        if (fd == 1) output_closed = true;
    }
#endif
    return output_closed;
}

const char* const kUsage =
    "usage: bmp565\n"
    "\n"
    "Converts the BMP pictures BMP_FILE/000.bmp, 001.bmp, ... (up to 999.bmp,\n"
    "in order, until the first number that is missing) into the device files\n"
    "BMP_DATA/TABLE.BIN, one 16-byte entry per picture, and BMP_DATA/BMPDATA.BIN,\n"
    "every pixel as RGB565, high byte first. Run it in the folder that holds:\n"
    "\n"
    "  BMP_FILE/   000.bmp, 001.bmp, ...  three digits, .bmp\n"
    "  BMP_DATA/   must exist; TABLE.BIN and BMPDATA.BIN in it are replaced\n"
    "\n"
    "It takes no other arguments (any others are ignored) and reads no settings.\n"
    "\n"
    "  -h, --help  print this help and exit (also -? and /?)\n"
    "  --version   print the version and exit\n"
    "\n"
    "exit status: 1 the run completed (pictures converted, or none found),\n"
    "2 it stopped on an error (reported on standard error), 0 after --help and\n"
    "--version\n"
    "\n"
#ifdef _WIN32
    "manual: README.txt beside bmp565.exe\n";
#else
    "manual: man bmp565; README.md in the package\n";
#endif

// The help a user may ask for: /? and -? are what Windows users type.
bool asks_for_help(const std::string& arg)
{
    return arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?";
}

// --help and --version print, and touch no file; any other argument is
// ignored, as a caller that passes some gets the run it always got.
// Returns the exit status when the run is not to be started.
int take_arguments(int argc, char** argv, bool output_closed)
{
    std::string ignored;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (asks_for_help(arg) || arg == "--version") {
            errno = 0;
            if (arg == "--version")
                std::printf("bmp565 %s\n", BMP565_VERSION);
            else
                std::fputs(kUsage, stdout);
            int error = output_closed ? EBADF : 0;
            if (error == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout))) error = errno != 0 ? errno : EIO;
            if (error == 0) return 0;
            std::fprintf(stderr, "cannot write the console output: %s\n", std::strerror(error));
            return bmp565::kExitFailed;
        }
        ignored += (ignored.empty() ? "\"" : " \"") + arg + "\"";
    }
    if (!ignored.empty()) std::fprintf(stderr, "bmp565 takes no arguments; ignored: %s\n", ignored.c_str());
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool output_closed = hold_closed_standard_streams();
    if (const int status = take_arguments(argc, argv, output_closed); status >= 0) return status;
    if (output_closed) std::fprintf(stderr, "cannot write the console output: %s\n", std::strerror(EBADF));
    bmp565::install_stop_handlers();
    int status = bmp565::kExitFailed;
    try {
        status = bmp565::ConversionRun().execute();
    } catch (const std::bad_alloc&) {
        // The run's output buffers, before any file is touched.
        std::fprintf(stderr, "not enough memory for the run\n");
    }
    if (output_closed) status = bmp565::kExitFailed;
    // After a stop, console lines still waiting for a reader that does not
    // read are dropped, not waited on at exit.
    if (bmp565::stop_requested()) std::_Exit(status);
    return status;
}
