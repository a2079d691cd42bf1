// What BMP_FILE holds, read for the user: the names that differ from a
// picture's only in letter case, which the run takes as Windows does, and
// the hints after a series that ends quietly. Names are compared as ASCII,
// the way they are formed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "run/working_paths.h"

namespace bmp565 {

// "007.bmp"
std::string picture_name(unsigned index);

// "0.bmp, 1.bmp and 2 more"; "a.bmp and b.bmp".
std::string few_of(const std::vector<std::string>& names);

// The names in BMP_FILE that are a picture's name but for letter case
// (000.BMP, 000.Bmp; a folder so named too, which is then refused as a
// source), read once, at the first name the run misses: a folder of
// upper-case names is read once, not once for every picture. Such a name is
// always seven characters, so they are held in place: nothing is allocated.
class CaseVariants {
public:
    void read(const std::string& folder);
    bool was_read() const { return read_; }
    // How many names there are for picture `index`, and the first of them.
    unsigned count(unsigned index) const { return counts_[index]; }
    const char* name(unsigned index) const { return names_[index].data(); }
    // All the names for `index`, read again: for a message.
    std::vector<std::string> all(unsigned index, const std::string& folder) const;

private:
    bool read_ = false;
    std::array<std::uint8_t, 1000> counts_{};  // at most 255 counted
    std::array<std::array<char, 8>, 1000> names_{};
};

// What to tell a user, on standard error, after the series ends quietly at
// `index` (the first number without a file, or one past the last): the
// names BMP_FILE holds and the slip they suggest, the numbers after a gap,
// the pictures past the limit; "" when there is nothing to tell.
std::string series_hint(unsigned index, const WorkingPaths& paths);

// An ImageMagick command with these arguments, as a user types it: 7's on
// Windows (its installer's `magick`), 6's `convert` on Linux distributions.
std::string imagemagick(const std::string& arguments);

// Pictures with pixels that are not opaque, which RGB565 cannot show: noted
// picture by picture without allocating (a run allocates nothing per
// picture), told in one line on standard error at the end.
class SeeThroughPictures {
public:
    // `path` as the run opened it: 000.BMP where that is the name on disk.
    void add(const std::string& path, std::uint64_t not_opaque, std::uint64_t pixels);
    // The line, when there was any such picture.
    void print() const;

private:
    unsigned pictures_ = 0;
    char first_[64] = {};  // "./BMP_FILE/000.bmp"
    std::uint64_t first_not_opaque_ = 0, first_pixels_ = 0, not_opaque_ = 0;
};

// Where BMP_FILE and BMP_DATA are: their own names, or on Linux the one
// folder of each whose name differs only in letter case, as Windows finds
// it. Returns "" or why the run cannot start, before any file is touched:
// several such folders, or no BMP_FILE folder at all (nothing can be
// converted; `no_sources` is set), with what the working directory holds
// that looks like it.
std::string find_working_folders(WorkingPaths& paths, bool& no_sources);

}  // namespace bmp565
