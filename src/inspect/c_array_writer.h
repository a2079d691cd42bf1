// The pair as one C source: two const uint8_t arrays and their sizes, for a
// firmware that links its pictures in.
#pragma once

#include <string>

#include "inspect/pack_outputs.h"
#include "inspect/pair_check.h"
#include "pair_writer/output_file.h"

namespace bmp565 {

// Writes the source for `prefix` into `out`, the bytes read from `pair`.
// Returns "" or what could not be read.
std::string write_c_array(OutputFile& out, PairFiles& pair, const PackSummary& pack, const std::string& prefix);

}  // namespace bmp565
