/*
 * Opens the two files of a pair and states the rules they must keep, with an empty result meaning
 * that a rule holds. The checks keep no state: the caller walks the table, passes in the offset it
 * has summed so far, and gives the final sum to data_size_problem. The report prints the texts,
 * while the pack writer only asks whether there are any.
 */
#include "inspect/pair_check.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "system/file_stream.h"
#include "system/native_path.h"

namespace bmp565 {

namespace fs = std::filesystem;

std::string open_pair(PairFiles& pair, const fs::path& folder, bool folder_given)
{
    pair.table_name = utf8_name(folder / "TABLE.BIN");
    pair.data_name = utf8_name(folder / "BMPDATA.BIN");
    for (const auto& [file, name] :
         {std::pair{&pair.table, &pair.table_name}, std::pair{&pair.data, &pair.data_name}}) {
        const int error = file->open(*name);
        if (error == 0) continue;
        // The hint is for a run without a folder argument in a place that has no default folder.
        // If that folder exists but lacks a file, or the user named the folder, the plain error is
        // enough.
        std::error_code ignored;
        const std::string hint =
            error == ENOENT && !folder_given && !fs::is_directory(folder, ignored)
                ? "\nbmp565-inspect runs in the folder that holds BMP_DATA, or takes the folder that holds "
                  "TABLE.BIN and BMPDATA.BIN: bmp565-inspect FOLDER"
                : "";
        return "cannot open " + *name + ": " + error_text(error) + hint;
    }
    return "";
}

std::vector<std::string> entry_problems(std::uint64_t k, const ImageTableEntry& entry, const std::uint8_t* bytes,
                                        std::uint64_t expected_offset)
{
    // The tests do not depend on each other, so one entry can give several texts.
    std::vector<std::string> problems;
    const std::string where = "entry " + std::to_string(k);
    if (entry.index != k)
        problems.push_back(where + ": index " + std::to_string(entry.index) + ", expected " + std::to_string(k));
    if (!ImageTableEntry::reserved_bytes_zero(bytes)) problems.push_back(where + ": reserved bytes are not zero");
    if (entry.data_offset != expected_offset)
        problems.push_back(where + ": data offset " + std::to_string(entry.data_offset) + ", expected " +
                           std::to_string(expected_offset));
    // Summed in 64 bits: offset 4294967000 with 400 pixel bytes ends at 4294967400, which 32 bits
    // would wrap to 104 and so hide the overrun.
    const std::uint64_t end = std::uint64_t{entry.data_offset} + entry.pixel_bytes();
    if (end > kPixelDataLimit)
        problems.push_back(where + ": its pixels end at byte " + std::to_string(end) +
                           ", beyond the 4 GiB a 32-bit data offset can address");
    return problems;
}

std::string table_size_problem(const PairFiles& pair)
{
    const std::uint64_t size = pair.table.size();
    // An empty table passes as zero whole entries; a table of 40 bytes fails with 8 bytes after
    // the last one.
    if (size % kEntrySize == 0) return "";
    return pair.table_name + ": " + std::to_string(size) + " bytes, not a multiple of 16 (" +
           std::to_string(size % kEntrySize) + " bytes after the last whole entry)";
}

std::string data_size_problem(const PairFiles& pair, std::uint64_t needed)
{
    const std::uint64_t size = pair.data.size();
    if (size == needed) return "";
    return pair.data_name + ": " + std::to_string(size) + " bytes, the entries need " + std::to_string(needed) + " (" +
           (size < needed ? std::to_string(needed - size) + " missing)"
                          : std::to_string(size - needed) + " beyond the last picture)");
}

}  // namespace bmp565
