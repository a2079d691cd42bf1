// Previews: a picture of the pair as a plain BMP of the colours the device
// shows.
#pragma once

#include <filesystem>
#include <string>

#include "bmp_reader/input_file.h"
#include "format/device_files.h"

namespace bmp565 {

// Writes one picture as a 24-bit BMP: 40-byte header, pixels at 54, rows
// bottom-up, each RGB565 value widened to the colour the device shows.
// Returns what went wrong, or "" when the file is written.
std::string write_preview(InputFile& data, const ImageTableEntry& entry, const std::filesystem::path& path);

}  // namespace bmp565
