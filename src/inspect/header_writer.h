// The C header that names a pack: its count, sizes and CRC-32s, the
// identity bmp565_check_pack() compares a flashed pair with, and each
// picture's width, height and data offset.
#pragma once

#include <string>
#include <vector>

#include "inspect/pack_outputs.h"

namespace bmp565 {

// The macro names the header defines for `prefix` (upper-cased) and the
// picture names given, with those the user defines for the arrays
// (PREFIX_ALIGN, PREFIX_EMBED_SECTION); the caller refuses a list in which
// one comes twice.
std::vector<std::string> header_macro_names(const std::string& prefix, const std::vector<std::string>& names,
                                            std::size_t count);

// The header's text: the same pair, prefix and names give the same bytes.
std::string header_text(const PackSummary& pack, const std::string& prefix, const std::vector<std::string>& names);

}  // namespace bmp565
