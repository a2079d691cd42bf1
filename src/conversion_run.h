// The conversion run: BMP_FILE/000.bmp, 001.bmp, ... into BMP_DATA/TABLE.BIN
// and BMP_DATA/BMPDATA.BIN, relative to the working directory.
#pragma once

#include <cstdint>
#include <string>

#include "image_files.h"

namespace bmp565 {

#ifdef _WIN32
#define BMP565_DIR_SEP "\\"
#else
#define BMP565_DIR_SEP "/"
#endif

constexpr const char* kSourcePathFormat = "." BMP565_DIR_SEP "BMP_FILE" BMP565_DIR_SEP "%03u.bmp";
constexpr const char* kTablePath = "." BMP565_DIR_SEP "BMP_DATA" BMP565_DIR_SEP "TABLE.BIN";
constexpr const char* kPixelDataPath = "." BMP565_DIR_SEP "BMP_DATA" BMP565_DIR_SEP "BMPDATA.BIN";

constexpr unsigned kFirstIndex = 0;
constexpr unsigned kLastIndex = 999;

// Every run that gets to its end, pictures or none, exits with 1; devices'
// build scripts check for it.
constexpr int kExitCompleted = 1;
// The run stopped on an error, reported on standard error.
constexpr int kExitFailed = 2;

std::string source_path(unsigned index);

class ConversionRun {
public:
    // Runs the whole conversion and returns the process exit status.
    int execute();

private:
    int fail(const std::string& message);
    int finish();
    void roll_back();

    ImageTableWriter table_;
    PixelDataWriter pixels_;
    unsigned index_ = kFirstIndex;
    std::uint64_t data_offset_ = 0;
};

}  // namespace bmp565
