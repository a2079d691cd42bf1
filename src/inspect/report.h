// The report of bmp565-inspect: the table as a list, each problem as it is
// found, the totals and CRC-32s, and the previews asked for.
#pragma once

#include <filesystem>
#include <string>

#include "inspect/colour_key.h"

namespace bmp565 {

constexpr int kExitConsistent = 0;
constexpr int kExitProblems = 1;
constexpr int kExitError = 2;

struct InspectOptions {
    std::filesystem::path folder = "BMP_DATA";
    bool folder_given = false;
    std::filesystem::path bmp_dir;  // empty: no previews
    ColourKey key;                  // counted, and shown in the previews
};

// A file that cannot be read or written: the message on standard error,
// after what the report printed so far. Returns kExitError.
int file_error(const std::string& message);

// Checks the pair and prints the report. Returns kExitConsistent,
// kExitProblems or kExitError; the report may not have reached standard
// output yet.
int inspect(const InspectOptions& options);

}  // namespace bmp565
