// What BMP_FILE holds, read for the user: the names that differ from a
// picture's only in letter case, which the run takes as Windows does, and
// the hints after a series that ends quietly. Names are compared as ASCII,
// the way they are formed.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bmp565 {

// "007.bmp"
std::string picture_name(unsigned index);

// "0.bmp, 1.bmp and 2 more"; "a.bmp and b.bmp".
std::string few_of(const std::vector<std::string>& names);

// The names in BMP_FILE that are a picture's name but for letter case
// (000.BMP, 000.Bmp), with their picture numbers. A folder so named is
// among them (and refused as a source); names as the run looks for them
// are not, so a folder of those costs no memory here.
std::vector<std::pair<unsigned, std::string>> case_variants();

// What to tell a user, on standard error, after the series ends quietly at
// `index` (the first number without a file, or one past the last): the
// names BMP_FILE holds and the slip they suggest, the numbers after a gap,
// the pictures past the limit; "" when there is nothing to tell.
std::string series_hint(unsigned index);

}  // namespace bmp565
