/*
 * Checks a pair and prints what it finds, going through the table once. Each entry is listed, has
 * its key pixels counted if a key is given, is checked against the running offset, and is written
 * as a preview if a folder is given. Broken rules are counted and the run goes on, but a file that
 * cannot be read or written ends it through file_error. After the loop the sum of the picture
 * sizes is held against the data file, and the problem count decides the status.
 */
#include "inspect/report.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <vector>

#include "inspect/file_crc32.h"
#include "inspect/pair_check.h"
#include "inspect/preview_writer.h"
#include "system/file_lock.h"
#include "system/file_stream.h"
#include "system/native_path.h"

namespace bmp565 {

namespace fs = std::filesystem;

namespace {

void problem(std::uint64_t& count, const std::string& text)
{
    std::printf("problem: %s\n", text.c_str());
    ++count;
}

}  // namespace

int file_error(const std::string& message)
{
    // Standard output may be buffered while standard error usually is not; without the flush the
    // message could appear ahead of the lines that led to it.
    std::fflush(stdout);
    std::fprintf(stderr, "bmp565-inspect: %s\n", message.c_str());
    return kExitError;
}

int inspect(const InspectOptions& options)
{
    PairFiles pair;
    if (const std::string error = open_pair(pair, options.folder, options.folder_given); !error.empty())
        return file_error(error);
    InputFile& table = pair.table;
    InputFile& data = pair.data;
    const std::string& table_name = pair.table_name;
    const std::string& data_name = pair.data_name;
    // Previews are of a whole pair: no run may rewrite it meanwhile, and one
    // that is writing it now is waited for by the user, not previewed.
    ReadHold holds[2];
    // Only a run that writes previews takes the holds, and they last until the function returns. A
    // result of take other than kInUse does not stop the run.
    if (!options.bmp_dir.empty()) {
        for (const auto& [hold, name] : {std::pair{&holds[0], &table_name}, std::pair{&holds[1], &data_name}}) {
            if (hold->take(*name) == kInUse)
                return file_error(*name +
                                  " is being written (a run of bmp565?): no preview written; try again once "
                                  "the run has ended");
        }
        // Previews written into the pictures the pair was made from would
        // replace them: 000.bmp is both a source and a preview name.
        std::error_code ignored;
        if (fs::equivalent(options.bmp_dir, options.folder / ".." / "BMP_FILE", ignored))
            return file_error("--bmp " + utf8_name(options.bmp_dir) + " is the BMP_FILE folder beside " +
                              utf8_name(options.folder) +
                              ": the previews would replace the pictures the pair was made from; give another folder");
        // Nor is any other file a preview did not write replaced.
        if (const std::string file = file_a_preview_would_replace(table, data.size(), options.bmp_dir); !file.empty())
            return file_error(file +
                              " is not a preview bmp565-inspect wrote, and a preview would replace it: give "
                              "another folder, or move it away");
        // Created only after the refusals above, so a refused run leaves no new folder behind.
        std::error_code error;
        fs::create_directories(options.bmp_dir, error);
        if (error) return file_error("cannot create " + utf8_name(options.bmp_dir) + ": " + error.message());
    }

    std::uint64_t problems = 0;
    const std::uint64_t entries = table.size() / kEntrySize;
    // A table with bytes left over is still listed: the division above has dropped them, and the
    // whole entries are checked as usual.
    if (const std::string text = table_size_problem(pair); !text.empty()) problem(problems, text);

    std::printf("%5s %6s %6s %12s %12s%s\n", "index", "width", "height", "data offset", "pixel bytes",
                options.key.given ? "   key pixels" : "");
    std::uint64_t key_pixels = 0, keyed_pictures = 0;
    std::uint64_t expected_offset = 0;  // where the rule puts the next picture
    std::uint64_t previews = 0;
    std::vector<bool> previewed(std::size_t{1} << 16);  // by index: each preview name is written once
    for (std::uint64_t k = 0; k < entries; ++k) {
        const std::uint8_t* bytes = table.view(k * kEntrySize, kEntrySize, ReadAhead::forward);
        if (bytes == nullptr) return file_error("cannot read " + table_name);
        const ImageTableEntry entry = ImageTableEntry::decode(bytes);
        std::printf("%5u %6u %6u %12" PRIu32 " %12" PRIu64, unsigned{entry.index}, unsigned{entry.width},
                    unsigned{entry.height}, entry.data_offset, entry.pixel_bytes());
        if (options.key.given) {
            // Counted where the pixels are all there; "-" where they are not.
            std::uint64_t count = 0;
            // The sum is made in 64 bits so that a large offset cannot wrap and seem to lie within
            // the file.
            if (std::uint64_t{entry.data_offset} + entry.pixel_bytes() > data.size()) {
                std::printf(" %12s", "-");
            } else if (!count_key_pixels(data, entry, options.key.value, count)) {
                // The entry's line is still open here and is ended first, so that the error does
                // not land in the middle of it.
                std::printf("\n");
                return file_error("cannot read " + data_name);
            } else {
                std::printf(" %12" PRIu64, count);
                key_pixels += count;
                // The comparison adds 1 for a picture with at least one key pixel and 0 for the
                // others.
                keyed_pictures += count > 0;
            }
        }
        std::printf("\n");
        for (const std::string& text : entry_problems(k, entry, bytes, expected_offset)) problem(problems, text);
        const std::string where = "entry " + std::to_string(k);
        const std::uint64_t end = std::uint64_t{entry.data_offset} + entry.pixel_bytes();
        // Grows by the picture's size, whatever offset the entry gives, so one wrong offset is
        // reported once and does not make the entries after it look wrong.
        expected_offset += entry.pixel_bytes();

        // Pixels that end exactly at the end of the file are all there. A picture that reaches
        // beyond it gets no preview, but this is no problem text of its own; the offset and size
        // checks speak of it.
        const bool present = end <= data.size();
        if (!options.bmp_dir.empty() && present) {
            char name[16];
            std::snprintf(name, sizeof name, "%03u.bmp", unsigned{entry.index});
            const fs::path path = options.bmp_dir / name;
            // The name comes from the stored index, not from k, so two entries can ask for the
            // same file. Entries 0 and 1 both with index 0 give one preview, of entry 0; entry 1
            // then counts two problems, the wrong index and the repeat.
            if (previewed[entry.index]) {
                problem(problems, where + ": index " + std::to_string(entry.index) + " again; " + utf8_name(path) +
                                      " keeps the earlier picture");
                continue;
            }
            const std::string error = write_preview(data, entry, path, options.key);
            if (!error.empty()) return file_error(error);
            previewed[entry.index] = true;
            ++previews;
        }
    }

    if (const std::string text = data_size_problem(pair, expected_offset); !text.empty()) problem(problems, text);

    std::printf("%" PRIu64 " pictures, %" PRIu64 " pixel bytes; %s %" PRIu64 " bytes, %s %" PRIu64 " bytes\n", entries,
                expected_offset, table_name.c_str(), table.size(), data_name.c_str(), data.size());
    std::string table_crc, data_crc;
    // Reached for a pair with problems too: the sums are printed whatever the count is, and only a
    // failed read prevents them.
    if (!file_crc32(table, table_crc)) return file_error("cannot read " + table_name);
    if (!file_crc32(data, data_crc)) return file_error("cannot read " + data_name);
    std::printf("CRC-32: table %s, pixel data %s\n", table_crc.c_str(), data_crc.c_str());
    if (options.key.given)
        std::printf("key %s: %" PRIu64 " pixels, in %" PRIu64 " of %" PRIu64 " pictures%s\n",
                    key_text(options.key).c_str(), key_pixels, keyed_pictures, entries,
                    options.bmp_dir.empty() ? "" : " (a checkerboard in the previews)");
    if (!options.bmp_dir.empty())
        std::printf("%" PRIu64 " previews written to %s\n", previews, utf8_name(options.bmp_dir).c_str());
    if (problems == 0)
        std::printf("consistent\n");
    else
        std::printf("%" PRIu64 " problem%s\n", problems, problems == 1 ? "" : "s");
    // Key pixels and previews have no part in the status; a single problem is enough for
    // kExitProblems.
    return problems == 0 ? kExitConsistent : kExitProblems;
}

}  // namespace bmp565
