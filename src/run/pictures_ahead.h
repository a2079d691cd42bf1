// The pixel data the pictures after the one being converted will need, as
// their headers tell. The room set aside ahead of small pictures is cut to
// it, so that a run that completes leaves no room past the end of
// BMPDATA.BIN: ext4 gives such room back only when a file is cut, and
// cutting it at close would put its size on the disk before its data.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "run/source_names.h"

namespace bmp565 {

class PicturesAhead {
public:
    // The pixel bytes of pictures `first`, `first` + 1, ..., as far as they
    // are there and their headers can be read, until `enough` bytes are
    // counted. Each header is read once a run; nothing is allocated.
    std::uint64_t bytes_from(unsigned first, std::uint64_t enough, const std::string& folder,
                             const CaseVariants& variants);

private:
    // 2 x width x height of the picture at `path`; false when it is not
    // there or its headers do not describe a picture the run would take.
    static bool pixel_bytes(const char* path, std::uint64_t& bytes);

    unsigned next_ = 0;   // the first picture not looked at
    bool ended_ = false;  // one could not be looked at: the series may end there
    std::array<std::uint64_t, 1000> bytes_{};
};

}  // namespace bmp565
