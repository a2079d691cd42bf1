#include "run/source_names.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include "run/working_paths.h"
#include "system/native_path.h"

namespace bmp565 {

namespace {

// What a folder name tells about the pictures a user meant. Letters are
// compared as ASCII, the way the names are formed.
std::string lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool all_digits(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "0.bmp" -> {"0", ".bmp"}: the extension lower-case, "" when there is none.
std::pair<std::string, std::string> split_name(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), lower(name.substr(dot))};
}

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The number of a name that is digits and .bmp in any case ("0012.BMP" is
// 12), or -1. Longer numbers than an index can be are held as 10^9. Reads
// the name in place: it is asked of every name in the folder.
long picture_number(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || !same_ignoring_case(name.substr(dot), ".bmp")) return -1;
    const std::string_view stem = name.substr(0, dot);
    long number = 0;
    for (const char c : stem) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
        number = number < 100000000L ? number * 10 + (c - '0') : 1000000000L;
    }
    return number;
}

// Numbered names in the order of their numbers, then the rest by name.
bool in_folder_order(const std::string& a, const std::string& b)
{
    const auto key = [](const std::string& name) {
        const std::string stem = split_name(name).first;
        const bool numbered = all_digits(stem) && stem.size() <= 9;
        return std::make_tuple(numbered ? 0 : 1, numbered ? std::stol(stem) : 0L, name);
    };
    return key(a) < key(b);
}

// A name that looks like a picture's but is none the series reads: a number
// of another length (1.bmp, 0000.bmp; past 999 has a hint of its own), .bmp
// typed twice (001.bmp.bmp), a picture of another format numbered (002.png). Reads the
// name in place: it is asked of every name in the folder.
bool misnamed_picture(std::string_view name)
{
    const long number = picture_number(name);
    if (number >= 0) return name.rfind('.') != 3 && number <= static_cast<long>(kLastIndex);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view stem = name.substr(0, dot), extension = name.substr(dot);
    if (same_ignoring_case(extension, ".bmp"))
        return stem.size() > 4 && same_ignoring_case(stem.substr(stem.size() - 4), ".bmp");
    const char* const formats[] = {".png", ".jpg", ".jpeg", ".gif", ".tif", ".tiff", ".webp", ".qoi", ".dib"};
    return std::any_of(std::begin(formats), std::end(formats),
                       [&](const char* format) { return same_ignoring_case(extension, format); }) &&
           std::all_of(stem.begin(), stem.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

const char* const kNamingRule = "the pictures must be named 000.bmp, 001.bmp, ... (three digits)";

// The slip most likely behind a folder without 000.bmp, as a note after
// the names it holds; "" when none is seen.
std::string naming_slip(const std::vector<std::string>& names)
{
    bool numbered = false, short_number = false, long_number = false, doubled = false;
    std::string other_extension;
    for (const std::string& name : names) {
        const auto [stem, extension] = split_name(name);
        if (picture_number(name) >= 0) {
            numbered |= stem.size() == 3;
            short_number |= stem.size() < 3;
            long_number |= stem.size() > 3;
        } else if (extension == ".bmp" && lower(stem).size() > 4 &&
                   lower(stem).compare(lower(stem).size() - 4, 4, ".bmp") == 0) {
            doubled = true;
        } else if (all_digits(stem) && !extension.empty() && extension != ".bmp" && other_extension.empty()) {
            other_extension = extension;
        }
    }
    if (numbered) return " (000.bmp, the first, is missing)";
    if (short_number) return " (numbers without leading zeros)";
    if (doubled) return " (names ending in .bmp.bmp: the extension was typed where it was hidden)";
    if (!other_extension.empty()) return " (" + other_extension + " files, which are not BMP pictures)";
    if (long_number) return " (numbers of more than three digits)";
    return "";
}

}  // namespace

std::string picture_name(unsigned index)
{
    char name[16];
    std::snprintf(name, sizeof name, "%03u.bmp", index);
    return name;
}

// "0.bmp, 1.bmp and 2 more"; "a.bmp and b.bmp".
std::string few_of(const std::vector<std::string>& names)
{
    if (names.size() <= 3) {
        std::string text;
        for (std::size_t i = 0; i < names.size(); ++i)
            text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        return text;
    }
    return names[0] + ", " + names[1] + " and " + std::to_string(names.size() - 2) + " more";
}

namespace {

// The picture number of a name that is a picture's name but for letter
// case, or -1.
long case_variant_of(std::string_view name)
{
    const long number = picture_number(name);
    if (number < 0 || number > static_cast<long>(kLastIndex) || name.rfind('.') != 3) return -1;
    return name == picture_name(static_cast<unsigned>(number)) ? -1 : number;
}

}  // namespace

void CaseVariants::read(const std::string& folder)
{
    read_ = true;
    for (FolderScan scan(folder.c_str()); scan.next();) {
        const long number = case_variant_of(scan.name());
        if (number < 0) continue;
        const auto index = static_cast<std::size_t>(number);
        if (counts_[index] == 0) std::memcpy(names_[index].data(), scan.name(), names_[index].size());
        if (counts_[index] < 255) ++counts_[index];
    }
}

std::vector<std::string> CaseVariants::all(unsigned index, const std::string& folder) const
{
    std::vector<std::string> names;
    for (FolderScan scan(folder.c_str()); scan.next();)
        if (case_variant_of(scan.name()) == static_cast<long>(index)) names.emplace_back(scan.name());
    std::sort(names.begin(), names.end());
    return names;
}

std::string series_hint(unsigned index, const WorkingPaths& paths)
{
    if (index == kFirstIndex) {
        // The names in BMP_FILE, numbered ones first; a folder ends in the
        // separator.
        std::vector<std::string> names;
        for (FolderScan scan(paths.sources.c_str()); scan.next();) {
            if (scan.name()[0] == '.') continue;  // hidden: no one's pictures
            names.push_back(std::string(scan.name()) + (scan.is_folder() ? BMP565_DIR_SEP : ""));
        }
        if (names.empty()) return "";
        std::sort(names.begin(), names.end(), in_folder_order);
        return paths.source_name + " holds " + few_of(names) + naming_slip(names) + "; " + kNamingRule;
    }
    // Read name by name, keeping only what the hint names: a run that
    // converted every picture in the folder allocates nothing here.
    std::string first_later;
    long first_later_number = -1;
    std::size_t later = 0;
    std::vector<std::string> beyond, misnamed;
    for (FolderScan scan(paths.sources.c_str()); scan.next();) {
        const std::string_view name = scan.name();
        if (name[0] == '.' || scan.is_folder()) continue;
        const long number = picture_number(name);
        if (misnamed_picture(name)) {
            misnamed.emplace_back(name);
        } else if (number > static_cast<long>(kLastIndex)) {
            beyond.emplace_back(name);
        } else if (number > static_cast<long>(index) && name.rfind('.') == 3) {
            ++later;
            if (first_later_number < 0 || number < first_later_number) {
                first_later_number = number;
                first_later.assign(name);
            }
        }
    }
    std::string hint;
    if (later > 0) {
        hint = "stopped at " + picture_name(index) + ", which is missing: " + first_later +
               (later == 1 ? " after it was" : " and " + std::to_string(later - 1) + " more after it were") +
               " not converted";
    }
    if (!beyond.empty()) {
        std::sort(beyond.begin(), beyond.end(), in_folder_order);
        if (!hint.empty()) hint += "\n";
        hint += few_of(beyond) + (beyond.size() == 1 ? " is" : " are") +
                " beyond the limit of 1000 pictures (000.bmp to 999.bmp): not converted";
    }
    if (!misnamed.empty()) {
        std::sort(misnamed.begin(), misnamed.end(), in_folder_order);
        if (!hint.empty()) hint += "\n";
        hint += paths.source_name + " also holds " + few_of(misnamed) + naming_slip(misnamed) + ", not converted; " +
                kNamingRule;
    }
    return hint;
}

std::string imagemagick(const std::string& arguments)
{
#ifdef _WIN32
    return "magick " + arguments;
#else
    return "convert " + arguments;
#endif
}

void SeeThroughPictures::add(const std::string& path, std::uint64_t not_opaque, std::uint64_t pixels)
{
    if (not_opaque == 0) return;
    if (pictures_++ == 0) {
        std::snprintf(first_, sizeof first_, "%s", path.c_str());
        first_not_opaque_ = not_opaque;
        first_pixels_ = pixels;
    }
    not_opaque_ += not_opaque;
}

void SeeThroughPictures::print() const
{
    if (pictures_ == 0) return;
#ifdef _WIN32
    const char* const command = "magick";
    // Double quotes: PowerShell takes a word that starts with # for a
    // comment, and drops the rest of the line; cmd passes them on, and the
    // program's own argument parsing removes them.
    const char* const background = "-background \"#FF00FF\"";
#else
    const char* const command = "convert";
    const char* const background = "-background '#FF00FF'";
#endif
    const char* const path = first_;
    std::fflush(stdout);
    if (pictures_ == 1)
        std::fprintf(stderr, "%s: %" PRIu64 " of %" PRIu64 " pixels are not opaque", path, first_not_opaque_,
                     first_pixels_);
    else
        std::fprintf(stderr, "%s and %u more pictures have pixels that are not opaque (%" PRIu64 " in all)", path,
                     pictures_ - 1, not_opaque_);
    std::fprintf(stderr,
                 ", and RGB565 holds no alpha: they keep the colours they hold; for a colour key, paint the "
                 "background with it first, for example with ImageMagick: %s %s %s -flatten BMP3:%s%s\n",
                 command, path, background, path, pictures_ == 1 ? "" : " (and so for each)");
}

namespace {

// A name a user may have given BMP_FILE: letter case, separators and
// anything after the name aside (BMP_FILES, bmp-file, "BMP FILE", BMP_FILE.zip).
bool looks_like(std::string_view name, std::string_view folder)
{
    std::string plain, wanted;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c))) plain += static_cast<char>(std::tolower(c));
    for (const char c : folder)
        if (std::isalnum(static_cast<unsigned char>(c))) wanted += static_cast<char>(std::tolower(c));
    return plain.compare(0, wanted.size(), wanted) == 0;
}

// The folder `name` of the working directory: itself when anything has that
// name, else the folders whose names differ from it in letter case only
// (Windows' file systems find those as `name`; Linux's do not).
std::vector<std::string> folders_named(const char* name)
{
    std::error_code ignored;
    if (std::filesystem::symlink_status(native_path(std::string(".") + BMP565_DIR_SEP + name), ignored).type() !=
        std::filesystem::file_type::not_found)
        return {name};
    std::vector<std::string> found;
#ifndef _WIN32
    for (FolderScan scan("."); scan.next();)
        if (scan.is_folder() && same_ignoring_case(scan.name(), name)) found.emplace_back(scan.name());
    std::sort(found.begin(), found.end());
#endif
    return found;
}

}  // namespace

std::string find_working_folders(WorkingPaths& paths, bool& no_sources)
{
    no_sources = false;
    const std::vector<std::string> sources = folders_named(kSourceFolderName);
    const std::vector<std::string> outputs = folders_named(kOutputFolderName);
    for (const auto& [name, found] : {std::pair{kSourceFolderName, &sources}, std::pair{kOutputFolderName, &outputs}})
        if (found->size() > 1)
            return std::string(".") + BMP565_DIR_SEP + name + " is missing, and " + few_of(*found) +
                   " differ from it only in letter case: keep one of them";
    const std::string here = std::string(".") + BMP565_DIR_SEP;
    if (!sources.empty()) {
        paths.source_name = sources[0];
        paths.sources = here + sources[0];
    }
    if (!outputs.empty()) {
        paths.table = here + outputs[0] + BMP565_DIR_SEP + "TABLE.BIN";
        paths.pixel_data = here + outputs[0] + BMP565_DIR_SEP + "BMPDATA.BIN";
    }
    std::error_code ignored;
    if (std::filesystem::is_directory(native_path(paths.sources), ignored)) return "";

    // Nothing can be converted: the pair is left as it is.
    no_sources = true;
    const std::string what = paths.sources + (sources.empty() ? " is missing" : " is not a folder") +
                             ": nothing was converted, and no file was changed";
    std::vector<std::string> similar;
    for (FolderScan scan("."); scan.next();)
        if (scan.name()[0] != '.' && scan.name() != paths.source_name && looks_like(scan.name(), kSourceFolderName))
            similar.push_back(std::string(scan.name()) + (scan.is_folder() ? BMP565_DIR_SEP : ""));
    std::sort(similar.begin(), similar.end());
    const std::string cwd = utf8_name(std::filesystem::current_path(ignored));
    if (similar.empty() && !sources.empty()) {
        // The run is in the right folder: what is wrong is the name's kind.
        const bool link =
            std::filesystem::is_symlink(std::filesystem::symlink_status(native_path(paths.sources), ignored));
        return what + "\n" + (cwd.empty() ? "the folder" : cwd) + " holds " + (link ? "a link" : "a file") + " named " +
               sources[0] + " where a folder is needed: the pictures must be in a folder of that name";
    }
    if (similar.empty())
        return what + "\nbmp565 runs in the folder that holds BMP_FILE and BMP_DATA" +
               (cwd.empty() ? "" : ", not in " + cwd);
    return what + "; " + (cwd.empty() ? "the folder" : cwd) + " holds " + few_of(similar) +
           (similar.size() == 1 ? ", which looks like it" : ", which look like it") +
           ": the pictures must be in a folder named BMP_FILE";
}

}  // namespace bmp565
