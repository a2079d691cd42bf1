// bmp565-inspect: lists and checks a TABLE.BIN / BMPDATA.BIN pair, and
// writes each picture as a BMP preview of what the device will show.
//
// Both files are read through the converter's streams, an entry or a row at
// a time, and each problem is printed as it is found, so memory does not
// grow with the data. Previews are new files of their own in the folder
// given: a link already there is replaced, never written through.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "inspect/pack_outputs.h"
#include "inspect/report.h"
#include "system/native_path.h"

namespace {

using namespace bmp565;

const char* const kUsage =
    "usage: bmp565-inspect [--bmp DIR] [--key COLOUR] [--header FILE]\n"
    "                      [--c-array FILE] [--prefix NAME] [--names A,B,...]\n"
    "                      [FOLDER]\n"
    "       bmp565-inspect -h | --help | --version\n"
    "\n"
    "Lists the pictures of FOLDER/TABLE.BIN and FOLDER/BMPDATA.BIN (FOLDER is\n"
    "the folder that holds them, BMP_DATA by default; either file of the pair\n"
    "names it too), checks that the two files agree, and prints one line per\n"
    "problem found.\n"
    "\n"
    "options:\n"
    "  --bmp DIR   also write each picture whose pixels are present as DIR/NNN.bmp\n"
    "              (24-bit BMP, the colours the device shows); DIR is created\n"
    "  --key COLOUR  count each picture's pixels of a transparent colour key,\n"
    "              RRGGBB (FF00FF) or RGB565 (F81F), and show them in the\n"
    "              previews as a checkerboard\n"
    "  --header FILE  write a C header that names the pair: its count, sizes and\n"
    "              CRC-32s, each picture's width, height and data offset\n"
    "  --c-array FILE  write the pair as a C source of two const uint8_t arrays\n"
    "  --prefix NAME  begins their names (PICTURES_COUNT, pictures_table: the\n"
    "              default is pictures)\n"
    "  --names A,B,...  a name for each picture in the header (PICTURES_A)\n"
    "  -h, --help  print this help and exit (also -? and /?)\n"
    "  --version   print the version and exit\n"
    "\n"
    "exit status: 0 consistent, 1 problems found, 2 usage error or a file that\n"
    "cannot be read or written; with --header or --c-array a pair with problems\n"
    "is 2 too, and nothing is written\n"
#ifdef _WIN32
    "\n"
    "manual: README.txt beside bmp565-inspect.exe\n";
#else
    "\n"
    "manual: man bmp565-inspect; README.md in the package\n";
#endif

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "bmp565-inspect: %s; try bmp565-inspect --help\n", message.c_str());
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

bool same_ascii_ignoring_case(const std::string& a, const char* b)
{
    const std::size_t size = std::strlen(b);
    if (a.size() != size) return false;
    for (std::size_t i = 0; i < size; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// FOLDER given as a file of the pair (BMP_DATA/TABLE.BIN, as a shell's
// completion gives it) means the folder that holds it; any other file is a
// slip, said as such instead of "cannot open FILE/TABLE.BIN".
std::string take_pair_file_as_folder(InspectOptions& options)
{
    std::error_code ignored;
    if (!options.folder_given || !std::filesystem::is_regular_file(options.folder, ignored)) return "";
    const std::string name = utf8_name(options.folder.filename());
    if (!same_ascii_ignoring_case(name, "TABLE.BIN") && !same_ascii_ignoring_case(name, "BMPDATA.BIN"))
        return utf8_name(options.folder) + " is a file: FOLDER is the folder that holds TABLE.BIN and BMPDATA.BIN";
    options.folder = options.folder.parent_path();
    if (options.folder.empty()) options.folder = ".";
    return "";
}

}  // namespace

int main(int argc, char** argv)
{
    Utf8Arguments arguments(argc, argv);
    argc = arguments.argc();
    argv = arguments.argv();
    use_utf8_console();
    InspectOptions options;
    PackOutputs pack;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?") {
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
        } else if (arg == "--key" || arg.rfind("--key=", 0) == 0) {
            const bool separate = arg == "--key";
            if (separate && i + 1 >= argc) return usage_error("--key needs a colour");
            const std::string colour = separate ? argv[++i] : arg.substr(6);
            if (!parse_colour_key(colour, options.key))
                return usage_error("--key " + colour +
                                   ": give the colour as RRGGBB (FF00FF) or as its RGB565 "
                                   "value (F81F)");
        } else if (std::string error; const int taken = take_pack_option(argc, argv, i, pack, error)) {
            if (taken < 0) return usage_error(error);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option " + arg);
        } else if (options.folder_given) {
            return usage_error("more than one FOLDER: " + utf8_name(options.folder) + " and " + arg);
        } else {
            options.folder = native_path(arg);
            options.folder_given = true;
        }
    }
    if (const std::string error = take_pair_file_as_folder(options); !error.empty()) return usage_error(error);
    int status = inspect(options);
    if (pack.wanted()) status = write_pack_outputs(options, pack, status);
    return status == kExitError ? status : checked_exit(status);
}
