// Previews: a picture of the pair as a plain BMP of the colours the device
// shows.
#pragma once

#include <filesystem>
#include <string>

#include "bmp_reader/input_file.h"
#include "format/device_files.h"
#include "inspect/colour_key.h"

namespace bmp565 {

// Writes one picture as a 24-bit BMP: 40-byte header, pixels at 54, rows
// bottom-up, each RGB565 value widened to the colour the device shows, and
// the key's pixels, when a key is given, as a checkerboard. Returns what went
// wrong, or "" when the file is written.
std::string write_preview(InputFile& data, const ImageTableEntry& entry, const std::filesystem::path& path,
                          const ColourKey& key = {});

// Every preview carries a mark in the two reserved 16-bit fields of its file
// header (bytes 6 to 9, which BMP readers ignore): "b565". What a preview
// may replace is only a file that carries it, or a link (removed, never
// written through).
bool may_replace(const std::filesystem::path& path);

// "" when each preview of the pair's pictures may be written into `folder`;
// else the file of a preview's name that bmp565-inspect did not write,
// which is refused before any preview is written.
std::string file_a_preview_would_replace(InputFile& table, std::uint64_t data_size,
                                         const std::filesystem::path& folder);

}  // namespace bmp565
