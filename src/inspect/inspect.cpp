// bmp565-inspect: lists and checks a TABLE.BIN / BMPDATA.BIN pair, and
// writes each picture as a BMP preview of what the device will show.
//
// Both files are read through the converter's streams, an entry or a row at
// a time, and each problem is printed as it is found, so memory does not
// grow with the data. Previews are new files of their own in the folder
// given: a link already there is replaced, never written through.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bmp_reader/input_file.h"
#include "bmp_reader/source_bitmap.h"
#include "pair_writer/image_files.h"
#include "pair_writer/output_file.h"
#include "system/native_path.h"

namespace {

namespace fs = std::filesystem;
using namespace bmp565;

constexpr int kExitConsistent = 0;
constexpr int kExitProblems = 1;
constexpr int kExitError = 2;

const char* const kUsage =
    "usage: bmp565-inspect [--bmp DIR] [FOLDER]\n"
    "\n"
    "Lists the pictures of FOLDER/TABLE.BIN and FOLDER/BMPDATA.BIN (FOLDER is\n"
    "BMP_DATA by default), checks that the two files agree, and prints one line\n"
    "per problem found.\n"
    "\n"
    "options:\n"
    "  --bmp DIR   also write each picture whose pixels are present as DIR/NNN.bmp\n"
    "              (24-bit BMP, the colours the device shows); DIR is created\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "exit status: 0 consistent, 1 problems found, 2 usage error or a file that\n"
    "cannot be read or written\n";

struct Options {
    fs::path folder = "BMP_DATA";
    bool folder_given = false;
    fs::path bmp_dir;  // empty: no previews
};

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "bmp565-inspect: %s; try bmp565-inspect --help\n", message.c_str());
    return kExitError;
}

// A file that cannot be read or written.
int file_error(const std::string& message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "bmp565-inspect: %s\n", message.c_str());
    return kExitError;
}

// The report must have reached standard output for the status to mean
// anything: a script reading "consistent" that was never printed would be
// misled.
int checked_exit(int status)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "bmp565-inspect: cannot write the report: %s\n", std::strerror(error));
    return kExitError;
}

void problem(std::uint64_t& count, const std::string& text)
{
    std::printf("problem: %s\n", text.c_str());
    ++count;
}

// File header and 40-byte information header of a plain 24-bit BMP.
constexpr std::size_t kPreviewHeaderSize = 54;

void put_u32(std::uint8_t* out, std::uint64_t v)
{
    put_u32le(out, v <= 0xFFFFFFFF ? static_cast<std::uint32_t>(v) : 0);  // 0: "not given" in BMP
}

// Writes one picture as a 24-bit BMP: 40-byte header, pixels at 54, rows
// bottom-up, each RGB565 value widened to the colour the device shows.
// Returns what went wrong, or "" when the file is written.
std::string write_preview(InputFile& data, const ImageTableEntry& entry, const fs::path& path)
{
    OutputFile out(256 * 1024);
    const std::string name = utf8_name(path);
    if (const int error = out.create_new(name)) return "cannot create " + name + ": " + std::strerror(error);

    const std::uint64_t stride = row_stride(entry.width, 24);
    const std::uint64_t image_size = stride * entry.height;
    std::uint8_t header[kPreviewHeaderSize] = {'B', 'M'};
    put_u32(header + 2, kPreviewHeaderSize + image_size);
    put_u32le(header + 10, kPreviewHeaderSize);
    put_u32le(header + 14, 40);
    put_u32le(header + 18, entry.width);
    put_u32le(header + 22, entry.height);
    put_u16le(header + 26, 1);
    put_u16le(header + 28, 24);
    put_u32(header + 34, image_size);
    put_u32le(header + 38, 2835);  // 72 dpi
    put_u32le(header + 42, 2835);
    out.write(header, sizeof header);

    const std::size_t row_bytes = std::size_t{kBytesPerPixel} * entry.width;
    for (std::uint32_t y = entry.height; y-- > 0;) {
        const std::uint8_t* row =
            data.view(entry.data_offset + std::uint64_t{y} * row_bytes, row_bytes, ReadAhead::backward);
        if (row == nullptr && row_bytes > 0) {
            const int error = data.error();
            return "cannot read pixel data for " + name + ": " + (error ? std::strerror(error) : "the file shrank");
        }
        std::uint8_t* line = out.reserve(static_cast<std::size_t>(stride));
        for (std::uint32_t x = 0; x < entry.width; ++x) {
            const Rgb888 c = widen_rgb565(static_cast<std::uint16_t>(row[2 * x] << 8 | row[2 * x + 1]));
            line[3 * x] = c.blue;
            line[3 * x + 1] = c.green;
            line[3 * x + 2] = c.red;
        }
        std::memset(line + 3 * std::size_t{entry.width}, 0, static_cast<std::size_t>(stride) - 3 * entry.width);
        out.commit(static_cast<std::size_t>(stride));
    }
    if (const int error = out.close()) return "cannot write " + name + ": " + std::strerror(error);
    return "";
}

// CRC-32 (reflected 0xEDB88320, the zlib one, as the device library
// computes it), eight bytes a step: pixel data can run to gigabytes, over
// which a byte at a time takes tens of seconds.
class Crc32 {
public:
    void update(const std::uint8_t* bytes, std::size_t length)
    {
        static const Tables tables;
        const auto& t = tables.t;
        std::uint32_t crc = crc_;
        for (; length >= 8; bytes += 8, length -= 8) {
            const std::uint32_t low = crc ^ get_u32le(bytes), high = get_u32le(bytes + 4);
            crc = t[7][low & 0xFF] ^ t[6][low >> 8 & 0xFF] ^ t[5][low >> 16 & 0xFF] ^ t[4][low >> 24] ^
                  t[3][high & 0xFF] ^ t[2][high >> 8 & 0xFF] ^ t[1][high >> 16 & 0xFF] ^ t[0][high >> 24];
        }
        for (; length > 0; ++bytes, --length) crc = t[0][(crc ^ *bytes) & 0xFF] ^ crc >> 8;
        crc_ = crc;
    }
    std::uint32_t value() const { return ~crc_; }

private:
    struct Tables {
        std::uint32_t t[8][256];
        Tables()
        {
            for (std::uint32_t i = 0; i < 256; ++i) {
                std::uint32_t c = i;
                for (int k = 0; k < 8; ++k) c = c & 1 ? c >> 1 ^ 0xEDB88320u : c >> 1;
                t[0][i] = c;
            }
            for (int s = 1; s < 8; ++s)
                for (std::uint32_t i = 0; i < 256; ++i) t[s][i] = t[s - 1][i] >> 8 ^ t[0][t[s - 1][i] & 0xFF];
        }
    };
    std::uint32_t crc_ = 0xFFFFFFFFu;
};

// The CRC-32 of a whole file as 8 hex digits, or false when it cannot be
// read. A file of 4 GiB or more gets none: the device library's sizes are
// 32-bit, so nothing could compare it.
bool file_crc32(InputFile& file, std::string& text)
{
    if (file.size() >= kPixelDataLimit) {
        text = "not computed (4 GiB or more)";
        return true;
    }
    Crc32 sum;
    for (std::uint64_t at = 0; at < file.size();) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(file.size() - at, file.capacity()));
        const std::uint8_t* bytes = file.view(at, length, ReadAhead::forward);
        if (bytes == nullptr) return false;
        sum.update(bytes, length);
        at += length;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08" PRIx32, sum.value());
    text = hex;
    return true;
}

int inspect(const Options& options)
{
    const std::string table_name = utf8_name(options.folder / "TABLE.BIN");
    const std::string data_name = utf8_name(options.folder / "BMPDATA.BIN");
    InputFile table, data;
    for (const auto& [file, name] : {std::pair{&table, &table_name}, std::pair{&data, &data_name}}) {
        const int error = file->open(*name);
        if (error == 0) continue;
        std::error_code ignored;
        const std::string hint =
            error == ENOENT && !options.folder_given && !fs::is_directory(options.folder, ignored)
                ? "\nbmp565-inspect runs in the folder that holds BMP_DATA, or takes the folder that holds "
                  "TABLE.BIN and BMPDATA.BIN: bmp565-inspect FOLDER"
                : "";
        return file_error("cannot open " + *name + ": " + error_text(error) + hint);
    }
    if (!options.bmp_dir.empty()) {
        // Previews written into the pictures the pair was made from would
        // replace them: 000.bmp is both a source and a preview name.
        std::error_code ignored;
        if (fs::equivalent(options.bmp_dir, options.folder / ".." / "BMP_FILE", ignored))
            return file_error("--bmp " + utf8_name(options.bmp_dir) + " is the BMP_FILE folder beside " +
                              utf8_name(options.folder) +
                              ": the previews would replace the pictures the pair was made from; give another folder");
        std::error_code error;
        fs::create_directories(options.bmp_dir, error);
        if (error) return file_error("cannot create " + utf8_name(options.bmp_dir) + ": " + error.message());
    }

    std::uint64_t problems = 0;
    const std::uint64_t entries = table.size() / kEntrySize;
    if (table.size() % kEntrySize != 0)
        problem(problems, table_name + ": " + std::to_string(table.size()) + " bytes, not a multiple of 16 (" +
                              std::to_string(table.size() % kEntrySize) + " bytes after the last whole entry)");

    std::printf("%5s %6s %6s %12s %12s\n", "index", "width", "height", "data offset", "pixel bytes");
    std::uint64_t expected_offset = 0;  // where the rule puts the next picture
    std::uint64_t previews = 0;
    std::vector<bool> previewed(std::size_t{1} << 16);  // by index: each preview name is written once
    for (std::uint64_t k = 0; k < entries; ++k) {
        const std::uint8_t* bytes = table.view(k * kEntrySize, kEntrySize, ReadAhead::forward);
        if (bytes == nullptr) return file_error("cannot read " + table_name);
        const ImageTableEntry entry = ImageTableEntry::decode(bytes);
        std::printf("%5u %6u %6u %12" PRIu32 " %12" PRIu64 "\n", unsigned{entry.index}, unsigned{entry.width},
                    unsigned{entry.height}, entry.data_offset, entry.pixel_bytes());
        const std::string where = "entry " + std::to_string(k);
        if (entry.index != k)
            problem(problems, where + ": index " + std::to_string(entry.index) + ", expected " + std::to_string(k));
        if (!ImageTableEntry::reserved_bytes_zero(bytes)) problem(problems, where + ": reserved bytes are not zero");
        if (entry.data_offset != expected_offset)
            problem(problems, where + ": data offset " + std::to_string(entry.data_offset) + ", expected " +
                                  std::to_string(expected_offset));
        const std::uint64_t end = std::uint64_t{entry.data_offset} + entry.pixel_bytes();
        if (end > kPixelDataLimit)
            problem(problems, where + ": its pixels end at byte " + std::to_string(end) +
                                  ", beyond the 4 GiB a 32-bit data offset can address");
        expected_offset += entry.pixel_bytes();

        const bool present = end <= data.size();
        if (!options.bmp_dir.empty() && present) {
            char name[16];
            std::snprintf(name, sizeof name, "%03u.bmp", unsigned{entry.index});
            const fs::path path = options.bmp_dir / name;
            if (previewed[entry.index]) {
                problem(problems, where + ": index " + std::to_string(entry.index) + " again; " + utf8_name(path) +
                                      " keeps the earlier picture");
                continue;
            }
            const std::string error = write_preview(data, entry, path);
            if (!error.empty()) return file_error(error);
            previewed[entry.index] = true;
            ++previews;
        }
    }

    if (data.size() < expected_offset)
        problem(problems, data_name + ": " + std::to_string(data.size()) + " bytes, the entries need " +
                              std::to_string(expected_offset) + " (" + std::to_string(expected_offset - data.size()) +
                              " missing)");
    else if (data.size() > expected_offset)
        problem(problems, data_name + ": " + std::to_string(data.size()) + " bytes, the entries need " +
                              std::to_string(expected_offset) + " (" + std::to_string(data.size() - expected_offset) +
                              " beyond the last picture)");

    std::printf("%" PRIu64 " pictures, %" PRIu64 " pixel bytes; %s %" PRIu64 " bytes, %s %" PRIu64 " bytes\n", entries,
                expected_offset, table_name.c_str(), table.size(), data_name.c_str(), data.size());
    std::string table_crc, data_crc;
    if (!file_crc32(table, table_crc)) return file_error("cannot read " + table_name);
    if (!file_crc32(data, data_crc)) return file_error("cannot read " + data_name);
    std::printf("CRC-32: table %s, pixel data %s\n", table_crc.c_str(), data_crc.c_str());
    if (!options.bmp_dir.empty())
        std::printf("%" PRIu64 " previews written to %s\n", previews, utf8_name(options.bmp_dir).c_str());
    if (problems == 0)
        std::printf("consistent\n");
    else
        std::printf("%" PRIu64 " problem%s\n", problems, problems == 1 ? "" : "s");
    return problems == 0 ? kExitConsistent : kExitProblems;
}

}  // namespace

int main(int argc, char** argv)
{
    Utf8Arguments arguments(argc, argv);
    argc = arguments.argc();
    argv = arguments.argv();
    use_utf8_console();
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return checked_exit(kExitConsistent);
        }
        if (arg == "--version") {
            std::printf("bmp565-inspect %s\n", BMP565_VERSION);
            return checked_exit(kExitConsistent);
        }
        if (arg == "--bmp") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return usage_error("--bmp needs a folder");
            options.bmp_dir = native_path(argv[++i]);
        } else if (arg.rfind("--bmp=", 0) == 0) {
            options.bmp_dir = native_path(arg.substr(6));
            if (options.bmp_dir.empty()) return usage_error("--bmp needs a folder");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option " + arg);
        } else if (options.folder_given) {
            return usage_error("more than one FOLDER: " + utf8_name(options.folder) + " and " + arg);
        } else {
            options.folder = native_path(arg);
            options.folder_given = true;
        }
    }
    const int status = inspect(options);
    return status == kExitError ? status : checked_exit(status);
}
