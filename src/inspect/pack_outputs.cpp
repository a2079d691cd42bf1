/*
 * Turns command-line requests for a C header and C arrays into files, once the report has run.
 * take_pack_option fills a PackOutputs one argument at a time; write_pack_outputs later opens and
 * checks the pair again through read_pack, which gathers entries, sizes and CRC-32s in a
 * PackSummary. Names and macros are checked against that summary, and target paths against the
 * pair's own files, before the first output is begun. write_whole then puts each output in place
 * by a rename.
 */
#include "inspect/pack_outputs.h"

#include <cstring>
#include <set>
#include <system_error>
#include <utility>

#include "inspect/c_array_writer.h"
#include "inspect/file_crc32.h"
#include "inspect/header_writer.h"
#include "inspect/pair_check.h"
#include "system/native_path.h"

namespace bmp565 {

namespace fs = std::filesystem;

namespace {

// Characters are compared by ASCII range, so the locale has no say, and empty text is refused.
// "2x" passes only with may_start_with_digit, which --names sets and --prefix does not.
bool is_identifier(const std::string& text, bool may_start_with_digit)
{
    if (text.empty() || (!may_start_with_digit && text[0] >= '0' && text[0] <= '9')) return false;
    for (const char c : text)
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// The option's value, from "--option VALUE" or "--option=VALUE"; false
// when argv[i] is not the option.
bool option_value(int argc, char** argv, int& i, const std::string& option, std::string& value, bool& missing)
{
    const std::string arg = argv[i];
    if (arg == option) {
        // An empty next argument counts as missing, and i then stays on the option. Otherwise i
        // ends on the value, so a caller's usual ++i goes on after it.
        missing = i + 1 >= argc || argv[i + 1][0] == '\0';
        if (!missing) value = argv[++i];
        return true;
    }
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    // "--header=a=b" gives the value "a=b".
    if (arg.rfind(option + "=", 0) != 0) return false;
    value = arg.substr(option.size() + 1);
    missing = value.empty();
    return true;
}

// The pair again, checked as the report checked it: the files may have
// changed since, and nothing is written for a pair that is not whole.
std::string read_pack(PairFiles& pair, const InspectOptions& options, PackSummary& pack)
{
    if (std::string error = open_pair(pair, options.folder, options.folder_given); !error.empty()) return error;
    const std::string refused = "the pair is not consistent";
    // This comes before the loop because the division below drops a remainder: a table of 40 bytes
    // would count as 2 entries and leave 8 bytes unchecked.
    if (!table_size_problem(pair).empty()) return refused;
    const std::uint64_t entries = pair.table.size() / kEntrySize;
    std::uint64_t offset = 0;
    for (std::uint64_t k = 0; k < entries; ++k) {
        const std::uint8_t* bytes = pair.table.view(k * kEntrySize, kEntrySize, ReadAhead::forward);
        if (bytes == nullptr) return "cannot read " + pair.table_name;
        const ImageTableEntry entry = ImageTableEntry::decode(bytes);
        if (!entry_problems(k, entry, bytes, offset).empty()) return refused;
        // The running sum is where the next picture must start, and after the loop what the data
        // file must measure. Entries of 200 and 300 pixel bytes must start at 0 and 200, in a file
        // of 500 bytes.
        offset += entry.pixel_bytes();
        pack.entries.push_back(entry);
    }
    if (!data_size_problem(pair, offset).empty()) return refused;
    // The limit itself is refused, since 4 GiB does not fit in 32 bits. entry_problems lets pixels
    // end exactly there, so a pair can pass the report and still stop here; the casts below rely
    // on this test.
    if (pair.table.size() >= kPixelDataLimit || pair.data.size() >= kPixelDataLimit)
        return "the pair holds 4 GiB or more, beyond the device library's 32-bit sizes";
    pack.table_size = static_cast<std::uint32_t>(pair.table.size());
    pack.pixels_size = static_cast<std::uint32_t>(pair.data.size());
    if (!file_crc32_value(pair.table, pack.table_crc)) return "cannot read " + pair.table_name;
    if (!file_crc32_value(pair.data, pack.pixels_crc)) return "cannot read " + pair.data_name;
    return "";
}

// A file made whole beside its name and then renamed over it: a failed or
// interrupted write never leaves a part of one that a build takes in.
template <typename Fill>
std::string write_whole(const fs::path& path, Fill fill)
{
    fs::path part = path;
    part += ".part";
    const std::string name = utf8_name(path), part_name = utf8_name(part);
    OutputFile out(256 * 1024);
    if (const int error = out.create_new(part_name)) return "cannot create " + part_name + ": " + std::strerror(error);
    std::string error = fill(out);
    // Closed even when fill failed, so that the part file is no longer open when it is removed or
    // renamed. The header's fill reports no error of its own, so for it close() is where a failed
    // write shows.
    const int close_error = out.close();
    if (error.empty() && close_error != 0) error = "cannot write " + part_name + ": " + std::strerror(close_error);
    std::error_code ignored;
    if (!error.empty()) {
        fs::remove(part, ignored);
        return error;
    }
    std::error_code renamed;
    // The part file lies in the same folder as its target, so the rename stays within one
    // directory and replaces an earlier output in one step.
    fs::rename(part, path, renamed);
    if (renamed) {
        fs::remove(part, ignored);
        return "cannot write " + name + ": " + renamed.message();
    }
    return "";
}

}  // namespace

int take_pack_option(int argc, char** argv, int& i, PackOutputs& outputs, std::string& error)
{
    std::string value;
    bool missing = false;
    // Each option is paired with the field it fills, so both share the same parsing. option_value
    // moves i only on a match, which lets the options be tried in turn on the same argument.
    for (const auto& [option, path] :
         {std::pair{"--header", &outputs.header}, std::pair{"--c-array", &outputs.c_array}}) {
        if (!option_value(argc, argv, i, option, value, missing)) continue;
        if (missing) {
            error = std::string(option) + " needs a file";
            return -1;
        }
        *path = native_path(value);
        return 1;
    }
    if (option_value(argc, argv, i, "--prefix", value, missing)) {
        if (missing || !is_identifier(value, false)) {
            error = "--prefix needs a C identifier (letters, digits and _, not first a digit)";
            return -1;
        }
        outputs.prefix = value;
        return 1;
    }
    if (option_value(argc, argv, i, "--names", value, missing)) {
        // A later --names replaces the earlier list instead of adding to it.
        outputs.names.clear();
        for (std::size_t start = 0; !missing;) {
            const std::size_t comma = value.find(',', start);
            // "a,b" gives "a" with start moving to 2, then "b" up to the end of the text. "a,"
            // leaves an empty last name, which is_identifier refuses.
            const std::string name = value.substr(start, comma == std::string::npos ? comma : comma - start);
            if (!is_identifier(name, true)) {
                error = "--names needs names of letters, digits and _, separated by commas: '" + name + "'";
                return -1;
            }
            outputs.names.push_back(name);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (missing) {
            error = "--names needs a list of names";
            return -1;
        }
        return 1;
    }
    return 0;
}

int write_pack_outputs(const InspectOptions& options, const PackOutputs& outputs, int report_status)
{
    std::string files;
    for (const fs::path* path : {&outputs.header, &outputs.c_array})
        if (!path->empty()) files += (files.empty() ? "" : " and ") + utf8_name(*path);
    // The report has already printed its own error, so the status passes through without a second
    // message.
    if (report_status == kExitError) return report_status;
    // A pair with problems ends here in kExitError, not kExitProblems, because an output that was
    // asked for is not made.
    if (report_status != kExitConsistent) return file_error("the pair is not consistent: " + files + " not written");
    // Two empty paths compare equal as well, so a caller must come here only when
    // PackOutputs::wanted() is true.
    if (outputs.header == outputs.c_array) return file_error("--header and --c-array name the same file");

    PairFiles pair;
    PackSummary pack;
    if (const std::string error = read_pack(pair, options, pack); !error.empty())
        return file_error(error + ": " + files + " not written");
    if (!outputs.names.empty() && outputs.names.size() != pack.entries.size())
        return file_error("--names gives " + std::to_string(outputs.names.size()) + " names for " +
                          std::to_string(pack.entries.size()) + " pictures: " + files + " not written");
    std::set<std::string> seen;
    // insert gives false in its second member for a name already in the set, so the first repeated
    // macro stops the run before a file is created.
    for (const std::string& macro : header_macro_names(outputs.prefix, outputs.names, pack.entries.size()))
        if (!seen.insert(macro).second)
            return file_error("the header would define " + macro + " twice (--prefix and --names): " + files +
                              " not written");
    // equivalent compares the files themselves, so another spelling of the path or a link to a
    // pair file is caught too. For an output that does not exist yet it gives false, and the
    // output is accepted.
    for (const fs::path* path : {&outputs.header, &outputs.c_array}) {
        std::error_code ignored;
        if (!path->empty() && (fs::equivalent(*path, options.folder / "TABLE.BIN", ignored) ||
                               fs::equivalent(*path, options.folder / "BMPDATA.BIN", ignored)))
            return file_error(utf8_name(*path) + " is a file of the pair: give another name");
    }

    if (!outputs.header.empty()) {
        const std::string text = header_text(pack, outputs.prefix, outputs.names);
        const std::string error = write_whole(outputs.header, [&](OutputFile& out) {
            out.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
            return std::string();
        });
        if (!error.empty()) return file_error(error);
    }
    // The header is in place by now and stays there if the arrays fail; each output is whole by
    // itself, but the two are not replaced together.
    if (!outputs.c_array.empty()) {
        const std::string error = write_whole(
            outputs.c_array, [&](OutputFile& out) { return write_c_array(out, pair, pack, outputs.prefix); });
        if (!error.empty()) return file_error(error);
    }
    return kExitConsistent;
}

}  // namespace bmp565
