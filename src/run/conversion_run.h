// The conversion run: BMP_FILE/000.bmp, 001.bmp, ... into BMP_DATA/TABLE.BIN
// and BMP_DATA/BMPDATA.BIN, relative to the working directory.
//
// However a run ends, the two files are left a consistent pair: the entries
// and pixels of the pictures that were written whole, and nothing else. A
// refused picture is never begun; a picture cut short by a failed read, a
// failed write (disk full, I/O error) or Ctrl-C is cut back out of both
// files, with every picture after a failed write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bmp_reader/source_bitmap.h"
#include "pair_writer/device_file_writers.h"
#include "run/console.h"
#include "run/pictures_ahead.h"
#include "run/source_names.h"
#include "run/working_paths.h"

namespace bmp565 {

// Every run that gets to its end, pictures or none, exits with 1; devices'
// build scripts check for it.
constexpr int kExitCompleted = 1;
// The run stopped on an error, reported on standard error.
constexpr int kExitFailed = 2;

class ConversionRun {
public:
    // Runs the whole conversion and returns the process exit status.
    int execute();

private:
    // Ends the run: closes both files, cuts them back to the pictures
    // written whole where that is needed, reports what went wrong.
    int end(const std::string& problem, bool interrupted = false);
    // Opens both outputs, and empties them only once both are open: when
    // either cannot be opened, neither file changes.
    int open_outputs();
    // Closes both outputs, removing those open_outputs() created.
    void abandon_outputs();
    // Waits until the pixel data is emptied; when it could not be, abandons
    // both outputs, reports it and returns kExitFailed, else 0.
    int outputs_emptied();
    // The series of pictures, from index_ on, and the run's end.
    int convert(SourceBitmap& source, std::string& path, std::string& ahead);
    void print_line(unsigned index, std::uint32_t width, std::uint32_t height);
    // Reports the first failed console write (errno value, 0 for none).
    void check_console(int error);
    void report(const std::string& message);

    ImageTableWriter table_;
    PixelDataWriter pixels_;
    unsigned index_ = kFirstIndex;
    unsigned entries_ = 0;  // entries appended to the table
    unsigned whole_ = 0;    // pictures whose entry and pixels were all handed to the writers
    // Where each picture's pixels end: picture_ends_[k] is the data offset
    // after k pictures.
    std::vector<std::uint64_t> picture_ends_{0};
    Console console_;
    int console_error_ = 0;  // first failed console write
    WorkingPaths paths_;
    CaseVariants case_variants_;
    SeeThroughPictures see_through_;
    PicturesAhead ahead_;
    AlignedBlock rows_;           // kStagedBytes: the rows on their way to the pixel data, in the run's cache
    std::string hint_;            // printed last, after any failure
    bool ending_ = false;         // end() has begun
    bool emptying_ = false;       // the pixel data is being emptied
    bool table_emptied_ = false;  // the table held an earlier run's entries
};

}  // namespace bmp565
