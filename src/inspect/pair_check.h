// Reading and checking a pair: its two files opened, and each rule the
// entries and the pixel data's size must keep, as one text per problem.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_reader/input_file.h"
#include "format/device_files.h"

namespace bmp565 {

struct PairFiles {
    InputFile table, data;
    std::string table_name, data_name;
};

// Opens FOLDER/TABLE.BIN and FOLDER/BMPDATA.BIN. Returns "" or what went
// wrong; `folder_given` says whether FOLDER is the user's or the default,
// which a hint for a first run depends on.
std::string open_pair(PairFiles& pair, const std::filesystem::path& folder, bool folder_given);

// The problems of entry k (its bytes and what they decode to), where the
// rule puts its pixels at `expected_offset`: its index, its reserved bytes,
// its data offset, the end of its pixels.
std::vector<std::string> entry_problems(std::uint64_t k, const ImageTableEntry& entry, const std::uint8_t* bytes,
                                        std::uint64_t expected_offset);

// The table's size when it is not whole entries; "" when it is.
std::string table_size_problem(const PairFiles& pair);

// The pixel data's size when it is not what the entries need; "" when it is.
std::string data_size_problem(const PairFiles& pair, std::uint64_t needed);

}  // namespace bmp565
