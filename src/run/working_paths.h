// Where a run reads and writes, relative to the working directory, and the
// numbers a picture may have.
#pragma once

namespace bmp565 {

#ifdef _WIN32
#define BMP565_DIR_SEP "\\"
#else
#define BMP565_DIR_SEP "/"
#endif

constexpr const char* kSourcePathFormat = "." BMP565_DIR_SEP "BMP_FILE" BMP565_DIR_SEP "%03u.bmp";
constexpr const char* kSourceFolder = "." BMP565_DIR_SEP "BMP_FILE";
constexpr const char* kTablePath = "." BMP565_DIR_SEP "BMP_DATA" BMP565_DIR_SEP "TABLE.BIN";
constexpr const char* kPixelDataPath = "." BMP565_DIR_SEP "BMP_DATA" BMP565_DIR_SEP "BMPDATA.BIN";

constexpr unsigned kFirstIndex = 0;
constexpr unsigned kLastIndex = 999;

}  // namespace bmp565
