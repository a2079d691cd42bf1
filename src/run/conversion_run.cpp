#include "run/conversion_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <tuple>

#include "bmp_reader/source_bitmap.h"
#include "run/console.h"
#include "run/pictures_ahead.h"
#include "run/run_sink.h"
#include "run/source_names.h"
#include "run/stop_signals.h"
#include "system/native_path.h"

namespace bmp565 {

namespace {

// Every entry of a run waits in the table's buffer for the end.
static_assert(ImageTableWriter::kBufferSize >= kEntrySize * (kLastIndex - kFirstIndex + 1),
              "the table's buffer holds the entries of a whole run");

const char* const kNoMemory = "not enough memory for the run";
const std::string kNoPictures = "There is no BMP file!!!\n";

// "the 3 pictures 000.bmp to 002.bmp"
std::string pictures_text(unsigned count)
{
    if (count == 0) return "no picture";
    if (count == 1) return "the 1 picture " + picture_name(kFirstIndex);
    return "the " + std::to_string(count) + " pictures " + picture_name(kFirstIndex) + " to " +
           picture_name(kFirstIndex + count - 1);
}

}  // namespace

void ConversionRun::check_console(int error)
{
    // One cut short by the stop: the run reports the stop instead.
    if (console_error_ != 0 || error == 0 || (error == EINTR && stop_requested())) return;
    console_error_ = error;
    report(std::string("cannot write the console output: ") + std::strerror(error));
}

void ConversionRun::report(const std::string& message)
{
    console_.report(message);
}

void ConversionRun::print_line(unsigned index, std::uint32_t width, std::uint32_t height)
{
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%03u.BMP\txsize %-3u,ysize %-3u\n", index,
                                static_cast<unsigned>(width), static_cast<unsigned>(height));
    check_console(console_.print(line, static_cast<std::size_t>(n)));
}

int ConversionRun::execute()
{
    // Without BMP_FILE nothing can be converted: the pair stays as it is.
    bool no_sources = false;
    if (const std::string problem = find_working_folders(paths_, no_sources); !problem.empty()) {
        if (no_sources) {
            check_console(console_.print(kNoPictures));
        }
        report(problem);
        return kExitFailed;
    }
    // One reader and its two paths for the whole run: their buffers are
    // allocated once, not for every picture, and before either output is
    // changed, so that a run short of memory changes nothing.
    SourceBitmap source;
    std::string path, ahead;
    try {
        source.allocate();
        rows_.allocate(kStagedBytes);
        picture_ends_.reserve(kLastIndex - kFirstIndex + 2);
        path.reserve(paths_.sources.size() + 16);
        ahead.reserve(paths_.sources.size() + 16);
    } catch (const std::bad_alloc&) {
        report(kNoMemory);
        return kExitFailed;
    }
    // A stop ends a run whose pixel data waits on a device too.
    pixels_.file().interrupt_writes_when(stop_requested);
    // Both outputs are created, or emptied, before anything is printed or
    // written, so whatever a run ends with, they hold only what this run
    // wrote.
    if (open_outputs() != 0) return kExitFailed;
    try {
        return convert(source, path, ahead);
    } catch (const std::bad_alloc&) {
        // What is left to allocate is small (messages, hints): it ends the
        // run as any other failure does, cut back.
        if (!ending_) return end(kNoMemory);
        std::fprintf(stderr, "%s; %s and %s may not agree: do not use them\n", kNoMemory, paths_.table.c_str(),
                     paths_.pixel_data.c_str());
        return kExitFailed;
    }
}

int ConversionRun::convert(SourceBitmap& source, std::string& path, std::string& ahead)
{
    for (; index_ <= kLastIndex; ++index_) {
        if (stop_requested()) return end("", true);
        char numbered[16];
        std::snprintf(numbered, sizeof numbered, "%03u.bmp", index_);
        path.assign(paths_.sources).append(BMP565_DIR_SEP).append(numbered);
        // The next sources are asked for before this one is read, so that
        // the disk has them queued while the run waits for this one and
        // converts it: cold, 1000 pictures of 480 x 272 read in about half
        // the time. Eight of them: cold, at 24 bits 376 ms against 422 with
        // three, at 32 bits 433 against 494, at 8 bits 196 against 246 (11
        // rounds; asked for once this one had been read, two took 729 at 24
        // bits). Before the room ahead is counted, which may wait for a
        // header: asked for after it, cold, they came later, and 1000
        // pictures took 13 to 22 % longer.
        for (unsigned next = index_ + 1; next <= index_ + InputFile::kAheadFiles && next <= kLastIndex; ++next) {
            std::snprintf(numbered, sizeof numbered, "%03u.bmp", next);
            ahead.assign(paths_.sources).append(BMP565_DIR_SEP).append(numbered);
            source.read_ahead(ahead.c_str(), ahead_.take(next));
        }
        BitmapStatus opened = source.open(path);
#ifndef _WIN32
        // Windows finds 000.BMP as 000.bmp; so does the run here, when the
        // name differs in letter case only and no other name does too.
        if (opened.error == BitmapError::missing) {
            if (!case_variants_.was_read()) case_variants_.read(paths_.sources);
            if (case_variants_.count(index_) > 1)
                return end(path + " is missing, and " + few_of(case_variants_.all(index_, paths_.sources)) +
                           " differ from it only in letter case: keep one of them");
            if (case_variants_.count(index_) == 1) {
                // The path's room serves every picture.
                path.assign(paths_.sources).append(BMP565_DIR_SEP).append(case_variants_.name(index_));
                opened = source.open(path);
            }
        }
#endif
        if (opened.error == BitmapError::missing) {
            if (index_ == kFirstIndex) {
                if (const int status = outputs_emptied()) return status;
                check_console(console_.print(kNoPictures));
            }
            hint_ = series_hint(index_, paths_);
            break;
        }
        if (opened.error == BitmapError::cannot_open) return end("cannot open " + path + ": " + opened.message);
        if (opened.error == BitmapError::other_format)
            return end(path + ": " + opened.message + "; convert it to BMP first, for example with ImageMagick: " +
                       imagemagick(path + " BMP3:" + path));
        if (!opened.ok()) return end(path + ": " + opened.message);

        const std::uint32_t width = source.width();
        const std::uint32_t height = source.height();
        const std::uint64_t offset = picture_ends_.back();
        if (offset >= kPixelDataLimit)
            return end(path + ": its data offset, " + std::to_string(offset) + ", cannot be addressed: " +
                       paths_.pixel_data + " already holds 4 GiB, all a 32-bit data offset can address");
        if (!fits_pixel_data(offset, width, height))
            return end(path + ": its pixel data would end beyond 4 GiB in " + paths_.pixel_data +
                       ", past what a 32-bit data offset can address");

        if (const int status = outputs_emptied()) return status;
        print_line(index_, width, height);
        table_.append({static_cast<std::uint16_t>(index_), static_cast<std::uint16_t>(width),
                       static_cast<std::uint16_t>(height), static_cast<std::uint32_t>(offset)});
        ++entries_;
        // Bytes past the pictures written whole are cut away after a stop:
        // they are not written first.
        pixels_.file().keep_at_stop(offset);
        const std::uint64_t count = std::uint64_t{width} * height;
        pixels_.expect_picture(
            offset, count,
            pixels_.wants_room_ahead(offset, count)
                ? ahead_.bytes_from(index_ + 1, PixelDataWriter::kAhead, paths_.sources, case_variants_, &source)
                : 0);
        RunSink sink{pixels_, rows_.get()};
        const BitmapStatus walked = source.walk_pixels(sink);
        if (walked.ok()) sink.drain();
        source.close();
        if (!walked.ok()) return end(path + ": " + walked.message);
        if (width > 0 && sink.rows < height) return end("", stop_requested());  // stopped halfway
        // Rows the stop dropped while the walk went on to the last one.
        if (pixels_.file().dropped()) return end("", true);
        picture_ends_.push_back(offset + std::uint64_t{kBytesPerPixel} * width * height);
        ++whole_;
        pixels_.file().keep_at_stop(picture_ends_.back());
        see_through_.add(path, source.not_opaque_pixels(), std::uint64_t{width} * height);
        // The entries are gathered and written at the end, once the pixels
        // they name are in the file; the first one is written here, after
        // its pixels: a table that takes no bytes at all (a full device, a
        // quota, a file size limit) ends the run at its first picture, not
        // after the pixels of all the others.
        if (whole_ == 1) {
            // A stop ends the wait before a write to a device has returned.
            pixels_.file().write_through();
            if (pixels_.error() == 0 && !stop_requested()) table_.flush();
        }
        // A failed pixel write is seen here once the writing thread has made
        // it (the one in hand is not waited for): at most a buffer later.
        if (table_.error() != 0 || pixels_.error() != 0 || stop_requested()) return end("", stop_requested());
    }
    if (index_ > kLastIndex) hint_ = series_hint(index_, paths_);
    return end("");
}

int ConversionRun::end(const std::string& problem, bool interrupted)
{
    // A pixel data that could not be emptied ends the run before anything
    // else is reported.
    if (const int status = outputs_emptied()) return status;
    ending_ = true;
    // A stop that came during the last console line or picture still
    // ends the run as interrupted: the user asked for it.
    interrupted = interrupted || stop_requested();
    // Console lines before any message; then the pixel data is finished,
    // and only then the table: an entry reaches the file after the pixels it
    // names, so that a run killed on the way (SIGKILL, the system out of
    // memory) leaves no entry for pixels that are not there. After a stop, a
    // console whose reader does not read may hold the run for a second, no
    // longer.
    if (stop_requested()) end_waits_soon();
    check_console(console_.flush());
    console_.drop();
    // After a stop, what the buffers hold past the last picture written
    // whole is cut away: it is dropped, not written first.
    if (interrupted) pixels_.file().drop_past(picture_ends_[whole_]);
    pixels_.file().keep_at_stop(picture_ends_[whole_]);
    int pixels_error = pixels_.file().finish();
    // Only the entries of pictures whose pixels are all in the file are
    // written, whatever ended the run: the others (a picture cut short by a
    // stop or a failed read, pixels a write failed to give the file) are
    // dropped, not written and then cut away, which a run killed, or a cut
    // that fails, in between would have left naming pixels that are not
    // there.
    unsigned named = whole_;
    while (named > 0 && picture_ends_[named] > pixels_.written()) --named;
    table_.file().drop_past(std::uint64_t{kEntrySize} * named);
    int table_error = table_.file().finish();

    // The pictures whose entry and pixels all reached the files.
    const auto pictures_in_files = [&] {
        if (table_error == 0) return named;
        return std::min<unsigned>(named, static_cast<unsigned>(table_.written() / kEntrySize));
    };
    unsigned kept = pictures_in_files();
    const std::string pair = paths_.table + " and " + paths_.pixel_data;
    // Cut back through the open files, which keep another run out until
    // both are cut.
    std::string cut_failure;
    if (kept < entries_ || table_error != 0 || pixels_error != 0) {
        for (const auto& [file, path, size] :
             {std::tuple{&table_.file(), &paths_.table, std::uint64_t{kEntrySize} * kept},
              std::tuple{&pixels_.file(), &paths_.pixel_data, picture_ends_[kept]}}) {
            if (const int error = file->cut_to(size)) {
                cut_failure = "cannot cut " + *path + " back to " + pictures_text(kept) + ": " + error_text(error) +
                              "; " + pair + " do not agree: do not use them";
                break;
            }
        }
    }
    // A close can fail too (a network file system writes out at close):
    // what the file accepted is counted all the same.
    if (const int error = table_.close(); table_error == 0) table_error = error;
    if (const int error = pixels_.close(); pixels_error == 0) pixels_error = error;
    kept = std::min(kept, pictures_in_files());
    // A write to a device cut short by the stop is the stop, not a fault;
    // what reached the file is counted all the same.
    const bool cut_by_stop = interrupted && (table_error == EINTR || pixels_error == EINTR);

    // A write failure comes first: it is the one that loses data.
    if (table_error != 0 && !cut_by_stop) report(system_error("cannot write", paths_.table.c_str(), table_error));
    if (pixels_error != 0 && !cut_by_stop)
        report(system_error("cannot write", paths_.pixel_data.c_str(), pixels_error));
    if (!problem.empty()) report(problem);
    if (!cut_failure.empty()) {
        report(cut_failure);
        return kExitFailed;
    }

    const bool cut = kept < entries_ || table_error != 0 || pixels_error != 0;
    if (interrupted)
        report("interrupted: " + pair + " hold " + pictures_text(kept) + (cut ? ", cut back to them" : ""));
    else if (cut)
        report(pair + " cut back to " + pictures_text(kept));
    if (!interrupted) see_through_.print();
    if (!hint_.empty() && !interrupted) report(hint_);

    const bool failed = interrupted || !problem.empty() || table_error != 0 || pixels_error != 0;
    return failed || console_error_ != 0 ? kExitFailed : kExitCompleted;
}

}  // namespace bmp565
