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

class SourceBitmap;

class PicturesAhead {
public:
    PicturesAhead() = default;
    ~PicturesAhead();
    PicturesAhead(const PicturesAhead&) = delete;
    PicturesAhead& operator=(const PicturesAhead&) = delete;

    // The pixel bytes of pictures `first`, `first` + 1, ..., as far as they
    // are there and their headers can be read, until `enough` bytes are
    // counted. Each header is read once a run; nothing is allocated. A
    // picture that `reading` holds opened ahead has its header read through
    // that descriptor, not opened again.
    std::uint64_t bytes_from(unsigned first, std::uint64_t enough, const std::string& folder,
                             const CaseVariants& variants, const SourceBitmap* reading = nullptr);

    // The descriptor a header of picture `index` was read through, under its
    // numbered name, for the caller to own; -1 when none is held. Those the
    // run reads ahead take it, so that a picture is opened once, not twice.
    int take(unsigned index);

private:
    // 2 x width x height of the picture at `path`, read through `fd` when
    // it is not -1 (it is opened otherwise): `counted`, `fd` left open;
    // `absent` when it is not there or its headers do not describe a
    // picture the run would take (`fd` closed, -1); without `wait`, `later`
    // when its header is not in memory yet and has been asked for (`fd`
    // left open). A descriptor that is not `owned` is never closed, and
    // comes back as -1.
    enum class Header { counted, absent, later };
    static Header pixel_bytes(const char* path, std::uint64_t& bytes, int& fd, bool wait, bool owned);
    // `asked`: its header asked for and not read yet.
    void hold(unsigned index, int fd, bool asked);

    unsigned next_ = 0;   // the first picture not looked at
    bool ended_ = false;  // one could not be looked at: the series may end there
    std::array<std::uint64_t, 1000> bytes_{};
    // Descriptors held for the pictures counted ahead, by index modulo
    // their number; the oldest is closed for a new one. 64 at most, and
    // none where fewer than 1024 files may be open, so that what is held
    // never keeps the run from opening a source.
    struct Held {
        unsigned index = 0;
        int fd = -1;
        bool asked = false;
    };
    std::array<Held, 64> held_{};
    int may_hold_ = -1;  // whether descriptors are held, once asked
};

}  // namespace bmp565
