// Where a run reads and writes, relative to the working directory, and the
// numbers a picture may have.
#pragma once

#include <string>

namespace bmp565 {

#ifdef _WIN32
#define BMP565_DIR_SEP "\\"
#else
#define BMP565_DIR_SEP "/"
#endif

constexpr const char* kSourceFolder = "." BMP565_DIR_SEP "BMP_FILE";
constexpr const char* kTablePath = "." BMP565_DIR_SEP "BMP_DATA" BMP565_DIR_SEP "TABLE.BIN";
constexpr const char* kPixelDataPath = "." BMP565_DIR_SEP "BMP_DATA" BMP565_DIR_SEP "BMPDATA.BIN";

constexpr const char* kSourceFolderName = "BMP_FILE";
constexpr const char* kOutputFolderName = "BMP_DATA";

// The folders and files of one run as found: BMP_FILE and BMP_DATA, or on
// Linux the folders whose names differ from them in letter case only.
struct WorkingPaths {
    std::string source_name = kSourceFolderName;  // "BMP_FILE", "bmp_file"
    std::string sources = kSourceFolder;          // "./BMP_FILE"
    std::string table = kTablePath;
    std::string pixel_data = kPixelDataPath;
};

constexpr unsigned kFirstIndex = 0;
constexpr unsigned kLastIndex = 999;

}  // namespace bmp565
