#include "conversion_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "source_bitmap.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace bmp565 {

std::string source_path(unsigned index)
{
    char path[64];
    std::snprintf(path, sizeof path, kSourcePathFormat, index);
    return path;
}

namespace {

// The hint after a first run in the wrong folder.
const char* const kWhereToRun = "bmp565 runs in the folder that holds BMP_FILE and BMP_DATA, and BMP_DATA must exist";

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
#endif

std::string system_error(const char* what, const char* path, int error)
{
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

std::string picture_name(unsigned index)
{
    char name[16];
    std::snprintf(name, sizeof name, "%03u.bmp", index);
    return name;
}

// "the 3 pictures 000.bmp to 002.bmp"
std::string pictures_text(unsigned count)
{
    if (count == 0) return "no picture";
    if (count == 1) return "the 1 picture " + picture_name(kFirstIndex);
    return "the " + std::to_string(count) + " pictures " + picture_name(kFirstIndex) + " to " +
           picture_name(kFirstIndex + count - 1);
}

// Cuts a closed output back to `size` bytes. A device (a link to
// /dev/full, say) holds nothing to cut.
std::error_code shorten_to(const char* path, std::uint64_t size)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::is_regular_file(status)) return error;
    const std::uintmax_t current = fs::file_size(path, error);
    if (!error && current > size) fs::resize_file(path, size, error);
    return error;
}

void report(const std::string& message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
}

// The sink a picture's walk writes into: the pixel data file, stopping at
// Ctrl-C or once a write has failed.
struct RunSink {
    PixelDataWriter& pixels;
    std::uint32_t rows = 0;

    std::uint8_t* reserve(std::size_t count) { return pixels.reserve(count); }
    void commit(std::size_t count)
    {
        pixels.commit(count);
        ++rows;
    }
    bool stopped() const { return stop_requested() || pixels.stopped(); }
};

}  // namespace

void install_stop_handlers()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // console writes are not cut short by the signal
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader of the console lines that goes away (a pipe to `head`) must
    // not kill the run halfway through a picture: the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool stop_requested()
{
    return stop_signal != 0;
}

void ConversionRun::check_console()
{
    if (console_error_ != 0 || !std::ferror(stdout)) return;
    console_error_ = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "cannot write the console output: %s\n", std::strerror(console_error_));
}

void ConversionRun::print_line(unsigned index, std::uint32_t width, std::uint32_t height)
{
    errno = 0;
    std::printf("%03u.BMP\txsize %-3u,ysize %-3u\n", index, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
    check_console();
}

int ConversionRun::execute()
{
    // Both outputs are created, or emptied, before any source is looked at,
    // so whatever a run ends with, they hold only what this run wrote.
    int error = table_.create(kTablePath);
    const char* failed = kTablePath;
    if (error == 0) {
        error = pixels_.create(kPixelDataPath);
        failed = kPixelDataPath;
    }
    if (error != 0) {
        table_.close();
        report(system_error("cannot create", failed, error));
        if (error == ENOENT) report(kWhereToRun);
        return kExitFailed;
    }
    // One file under both names would receive entries and pixels mixed.
    if (pixels_.same_file_as(table_)) {
        table_.close();
        pixels_.close();
        report(std::string(kTablePath) + " and " + kPixelDataPath + " are the same file");
        return kExitFailed;
    }

    // One reader and one path for the whole run: their buffers are
    // allocated once, not for every picture.
    SourceBitmap source;
    std::string path;
    picture_ends_.reserve(kLastIndex - kFirstIndex + 2);
    for (; index_ <= kLastIndex; ++index_) {
        if (stop_requested()) return end("", true);
        char name[64];
        std::snprintf(name, sizeof name, kSourcePathFormat, index_);
        path.assign(name);
        const BitmapStatus opened = source.open(path);
        if (opened.error == BitmapError::missing) {
            if (index_ == kFirstIndex) {
                errno = 0;
                std::printf("There is no BMP file!!!\n");
                check_console();
                std::error_code ignored;
                if (!std::filesystem::is_directory(kSourceFolder, ignored)) report(kWhereToRun);
            }
            break;
        }
        if (opened.error == BitmapError::cannot_open) return end("cannot open " + path + ": " + opened.message);
        if (!opened.ok()) return end(path + ": " + opened.message);

        const std::uint32_t width = source.width();
        const std::uint32_t height = source.height();
        const std::uint64_t offset = picture_ends_.back();
        if (offset >= kPixelDataLimit)
            return end(path + ": its data offset, " + std::to_string(offset) + ", cannot be addressed: " +
                       kPixelDataPath + " already holds 4 GiB, all a 32-bit data offset can address");
        if (!fits_pixel_data(offset, width, height))
            return end(path + ": its pixel data would end beyond 4 GiB in " + kPixelDataPath +
                       ", past what a 32-bit data offset can address");

        print_line(index_, width, height);
        table_.append({static_cast<std::uint16_t>(index_), static_cast<std::uint16_t>(width),
                       static_cast<std::uint16_t>(height), static_cast<std::uint32_t>(offset)});
        table_.flush();
        ++entries_;
        RunSink sink{pixels_};
        const BitmapStatus walked = source.walk_pixels(sink);
        source.close();
        if (!walked.ok()) return end(path + ": " + walked.message);
        if (width > 0 && sink.rows < height) return end("", stop_requested());  // stopped halfway
        picture_ends_.push_back(offset + std::uint64_t{kBytesPerPixel} * width * height);
        ++whole_;
        if (table_.error() != 0 || pixels_.error() != 0 || stop_requested()) return end("", stop_requested());
    }
    return end("");
}

int ConversionRun::end(const std::string& problem, bool interrupted)
{
    // Console lines before any message; the table is closed first, then
    // the pixel data.
    errno = 0;
    std::fflush(stdout);
    check_console();
    const int table_error = table_.close();
    const int pixels_error = pixels_.close();

    // The pictures whose entry and pixels all reached the files.
    unsigned kept = whole_;
    if (table_error != 0) kept = std::min<unsigned>(kept, static_cast<unsigned>(table_.written() / kEntrySize));
    if (pixels_error != 0)
        while (kept > 0 && picture_ends_[kept] > pixels_.written()) --kept;

    // A write failure comes first: it is the one that loses data.
    if (table_error != 0) report(system_error("cannot write", kTablePath, table_error));
    if (pixels_error != 0) report(system_error("cannot write", kPixelDataPath, pixels_error));
    if (!problem.empty()) report(problem);

    const bool cut = kept < entries_ || table_error != 0 || pixels_error != 0;
    const std::string pair = std::string(kTablePath) + " and " + kPixelDataPath;
    if (cut) {
        for (const auto& [path, size] : {std::pair{kTablePath, std::uint64_t{kEntrySize} * kept},
                                         std::pair{kPixelDataPath, picture_ends_[kept]}}) {
            if (const std::error_code error = shorten_to(path, size)) {
                report(std::string("cannot cut ") + path + " back to " + pictures_text(kept) + ": " + error.message() +
                       "; " + pair + " do not agree: do not use them");
                return kExitFailed;
            }
        }
    }
    if (interrupted)
        report("interrupted: " + pair + " hold " + pictures_text(kept) + (cut ? ", cut back to them" : ""));
    else if (cut)
        report(pair + " cut back to " + pictures_text(kept));

    const bool failed = interrupted || !problem.empty() || table_error != 0 || pixels_error != 0;
    return failed || console_error_ != 0 ? kExitFailed : kExitCompleted;
}

}  // namespace bmp565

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

}  // namespace

int main()
{
    // Arguments are ignored: the run is fixed.
    const bool output_closed = hold_closed_standard_streams();
    if (output_closed) std::fprintf(stderr, "cannot write the console output: %s\n", std::strerror(EBADF));
    bmp565::install_stop_handlers();
    const int status = bmp565::ConversionRun().execute();
    return output_closed ? bmp565::kExitFailed : status;
}
