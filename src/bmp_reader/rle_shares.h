// A large RLE picture's codes followed in shares at once, one thread each.
//
// Where a code begins cannot be told from the bytes alone: a literal's
// indexes read as codes too. So each share after the first is followed
// from its beginning as if a code began there, and the first codes found
// there are noted. The share before it, once it reaches that beginning,
// looks at each code it finds for one of those: from a code both found on,
// the two follow the same codes, so the later share's findings hold from
// there, and the earlier one stops. Codes that never meet (seen in no real
// file, but possible) are followed by the earlier share alone, to the end.
//
// A share knows neither its first row nor its first pixel: it notes what
// ends rows and where, and the pixels painted in between, and the caller
// numbers the rows from the first share on (RleDecoder::take_shares()). Where a
// share cannot go on alone (a code that may paint an index outside the
// palette, a helper's read that fails, more row ends than it has room to
// note), it notes where that code begins and stops, for the caller to
// follow the codes from there one at a time. A read of the first share's
// that fails ends the pass: it reads through the caller's own stream, as
// one pass would, and one pass would have failed there.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "bmp_reader/input_file.h"
#include "bmp_reader/rle_codes.h"
#include "system/file_stream.h"

namespace bmp565 {
namespace rle {

// A code that ends a row or the picture, or where a share stopped.
struct Finding {
    enum Kind : std::uint8_t {
        end_of_row,
        moved_up,
        end_of_picture,
        cut_short,    // `after` is where the codes ran out
        stopped,      // to be followed from `code` on by the caller
        read_failed,  // the first share's read failed: file.error() tells why
        joined,       // the next share's findings hold from `code` on
    };
    std::uint64_t code = 0;    // where the code begins
    std::uint64_t after = 0;   // where the codes after it begin
    std::uint64_t pixels = 0;  // painted since the share's beginning, before this code
    Kind kind = end_of_row;
    std::uint8_t dx = 0, dy = 0;  // moved_up
    std::uint32_t start = 0;      // joined: which of the next share's first codes
};

// Where a code begins, and the pixels painted before it since the share's
// beginning.
struct CodeStart {
    std::uint64_t at = 0;
    std::uint64_t pixels = 0;
};

class CodeShares {
public:
    // Up to five shares, as many as the run may use processors: the writer
    // has nothing to write while a picture's first pass goes on, but what
    // it holds of the picture before. Five took the 8000 x 8000 RLE8 picture
    // to 0.90 of the time three took with the outputs removed first (0.92
    // with them present; 31 rounds in turn on five processors), and its
    // first pass from 4.7-6.1 ms to 3.2-3.9. A share holds 4096 findings,
    // the last kept for where it ends: 4095 row ends each, so pictures of
    // up to about 20000 rows are followed whole in five shares of even
    // rows, 8000 in two.
    static constexpr unsigned kMostShares = 5;
    static constexpr std::size_t kMostFindings = 4096;
    static constexpr std::size_t kStarts = 256;

    struct Share {
        std::uint64_t from = 0, until = 0;  // [from, until), then on until it meets the next one
        CodeStart starts[kStarts];          // its first codes, once `starts_ready`
        std::size_t start_count = 0;
        Finding findings[kMostFindings];
        std::size_t finding_count = 0;
        bool starts_ready = false;  // under the mutex
        bool done = false;          // under the mutex
    };

    CodeShares();
    ~CodeShares();
    CodeShares(const CodeShares&) = delete;
    CodeShares& operator=(const CodeShares&) = delete;

    // Follows the codes of `file` from `from` to its end in up to
    // kMostShares shares, one for each processor the run may use, the first
    // on this thread, through `file` itself; the others
    // read it through InputFile::read_shared(). Returns false, having
    // followed nothing, when the process may use one processor only or the
    // helpers cannot be had (no memory, no thread, no shared reads); they
    // are started at the first call that needs them and kept.
    bool follow(InputFile& file, std::uint64_t from, QuickCheck check);

    std::size_t count() const { return count_; }
    const Share& share(std::size_t k) const { return shares_[k]; }

private:
    struct Helper;
    bool start_helpers(unsigned processors);
    void stop_helpers();
    void run_helper(std::size_t k);
    template <class Source>
    void follow_share(Source& source, std::size_t k);
    void publish_starts(Share& share);
    void wait_for_starts(const Share& share);

    std::unique_ptr<Share[]> shares_;
    std::unique_ptr<Helper[]> helpers_;  // for shares 1 on
    std::size_t helper_count_ = 0;       // started: one fewer than the shares the run could have then
    std::size_t count_ = 0;
    InputFile* file_ = nullptr;
    QuickCheck check_{false, 0};
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned job_ = 0;  // counts follow() calls; a helper waits for the next
    bool quit_ = false;
    bool failed_ = false;  // a helper could not be started: none is used
};

}  // namespace rle
}  // namespace bmp565
