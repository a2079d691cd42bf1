// What bmp565-inspect writes for a firmware build from a consistent pair:
// a C header that names the pack (--header) and the pair as C arrays
// (--c-array), each under a prefix of the user's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "format/device_files.h"
#include "inspect/report.h"

namespace bmp565 {

struct PackOutputs {
    std::filesystem::path header, c_array;  // empty: not wanted
    std::string prefix = "pictures";        // a C identifier
    std::vector<std::string> names;         // one per picture, or none
    bool wanted() const { return !header.empty() || !c_array.empty(); }
};

// A consistent pair as the writers need it: its entries, the files' sizes
// (under 4 GiB, which the device library's 32-bit sizes can hold) and
// their CRC-32s.
struct PackSummary {
    std::vector<ImageTableEntry> entries;
    std::uint32_t table_size = 0, pixels_size = 0;
    std::uint32_t table_crc = 0, pixels_crc = 0;
};

// Takes --header, --c-array, --prefix or --names (also as --option=VALUE)
// at argv[i], moving i past its value. Returns 1 when it took one, 0 when
// argv[i] is none of them, -1 on a usage error (the text in `error`).
int take_pack_option(int argc, char** argv, int& i, PackOutputs& outputs, std::string& error);

// Writes what `outputs` asks for, after a report that found the pair
// consistent. `report_status` is the report's; a pair with problems is
// refused, so that no build takes in a pack it would not flash. Returns the
// program's status.
int write_pack_outputs(const InspectOptions& options, const PackOutputs& outputs, int report_status);

}  // namespace bmp565
