#include "bmp_reader/rle_shares.h"

#include <algorithm>
#include <new>

#include "system/processors.h"
#include "system/quiet_thread.h"

namespace bmp565 {
namespace rle {

namespace {

// A helper's view of the file: its own buffer, filled by reads at an
// offset that leave the run's own stream as it is.
class SharedSource {
public:
    SharedSource(const InputFile& file, std::uint8_t* buffer) : file_(file), buffer_(buffer) {}

    std::size_t capacity() const { return InputFile::kBufferSize; }
    const std::uint8_t* view(std::uint64_t pos, std::size_t len, ReadAhead)
    {
        return file_.read_shared(pos, len, buffer_) ? buffer_ : nullptr;
    }

private:
    const InputFile& file_;
    std::uint8_t* buffer_;
};

}  // namespace

struct CodeShares::Helper {
    AlignedBlock buffer;  // InputFile::kBufferSize bytes
    std::thread thread;
};

CodeShares::CodeShares() = default;

CodeShares::~CodeShares()
{
    stop_helpers();
}

// Each helper started ends at once (outside follow() they only wait) and
// is joined.
void CodeShares::stop_helpers()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (helpers_) {
        for (std::size_t k = 1; k <= helper_count_; ++k)
            if (helpers_[k - 1].thread.joinable()) helpers_[k - 1].thread.join();
    }
}

bool CodeShares::start_helpers(unsigned processors)
{
    if (helpers_ || failed_) return !failed_;
    failed_ = true;
    if (!InputFile::reads_shared()) return false;
    try {
        helper_count_ = std::min<std::size_t>(kMostShares, processors) - 1;
        shares_.reset(new Share[helper_count_ + 1]);
        helpers_.reset(new Helper[helper_count_]);
        for (std::size_t k = 1; k <= helper_count_; ++k) helpers_[k - 1].buffer.allocate(InputFile::kBufferSize);
        for (std::size_t k = 1; k <= helper_count_; ++k)
            helpers_[k - 1].thread = start_quiet_thread([this, k] { run_helper(k); });
    } catch (...) {
        // Without all of them, none: the codes are followed on the run's
        // thread alone. Those started end at once.
        stop_helpers();
        helpers_.reset();
        shares_.reset();
        return false;
    }
    failed_ = false;
    return true;
}

void CodeShares::run_helper(std::size_t k)
{
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return quit_ || job_ != seen; });
            if (quit_) return;
            seen = job_;
            if (k >= count_) continue;  // fewer shares this time
        }
        SharedSource source(*file_, helpers_[k - 1].buffer.get());
        follow_share(source, k);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shares_[k].done = true;
            // Starts are published at the end at the latest.
            shares_[k].starts_ready = true;
        }
        changed_.notify_all();
    }
}

bool CodeShares::follow(InputFile& file, std::uint64_t from, QuickCheck check)
{
    // On one processor the shares would take turns, each waiting for the
    // next, and take longer than one pass.
    const unsigned processors = usable_processors();
    if (processors < 2 || !start_helpers(processors)) return false;
    const std::uint64_t end = file.size();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        file_ = &file;
        check_ = check;
        count_ = std::min<std::size_t>(helper_count_ + 1, processors);
        // Shares begin an even number of bytes after the first code, where
        // codes can begin.
        const std::uint64_t bytes = end - from;
        for (std::size_t k = 0; k < count_; ++k) {
            Share& share = shares_[k];
            share.from = from + ((bytes * k / count_) & ~std::uint64_t{1});
            share.start_count = share.finding_count = 0;
            share.starts_ready = share.done = false;
        }
        for (std::size_t k = 0; k + 1 < count_; ++k) shares_[k].until = shares_[k + 1].from;
        shares_[count_ - 1].until = end;
        ++job_;
    }
    changed_.notify_all();
    follow_share(file, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
        for (std::size_t k = 1; k < count_; ++k)
            if (!shares_[k].done) return false;
        return true;
    });
    return true;
}

void CodeShares::publish_starts(Share& share)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        share.starts_ready = true;
    }
    changed_.notify_all();
}

void CodeShares::wait_for_starts(const Share& share)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return share.starts_ready; });
}

template <class Source>
void CodeShares::follow_share(Source& source, std::size_t k)
{
    Share& share = shares_[k];
    Share* const next = k + 1 < count_ ? &shares_[k + 1] : nullptr;
    CodeReader<Source> in(source, share.from, file_->size(), ReadAhead::forward);
    const QuickCheck check = check_;
    std::uint64_t pixels = 0;
    bool noting = k > 0;           // its first codes, for the share before it
    bool meeting = false;          // past `until`, looking for the next share's codes
    bool alone = next == nullptr;  // the next share's codes will not be met
    std::size_t met = 0;
    const auto note = [&](Finding::Kind kind, std::uint64_t code, std::uint64_t after) {
        Finding& f = share.findings[share.finding_count++];
        f.kind = kind;
        f.code = code;
        f.after = after;
        f.pixels = pixels;
    };
    for (;;) {
        const std::uint64_t pos = in.position();
        if (noting) {
            share.starts[share.start_count++] = {pos, pixels};
            if (share.start_count == kStarts) {
                publish_starts(share);
                noting = false;
            }
        }
        if (!alone && pos >= share.until) {
            if (!meeting) {
                // What it has noted goes first: the share before this one
                // may be waiting for it.
                if (noting) {
                    publish_starts(share);
                    noting = false;
                }
                wait_for_starts(*next);
                meeting = true;
            }
            while (met < next->start_count && next->starts[met].at < pos) ++met;
            if (met == next->start_count) {
                alone = true;
            } else if (next->starts[met].at == pos) {
                note(Finding::joined, pos, pos);
                share.findings[share.finding_count - 1].start = static_cast<std::uint32_t>(met);
                break;
            }
        } else if (!noting) {
            pixels += check.skim_pixels(in, alone ? ~std::uint64_t{0} : share.until);
        }
        // The last finding is kept for where the share ends.
        const std::uint64_t code = in.position();
        if (share.finding_count + 1 == kMostFindings) {
            note(Finding::stopped, code, code);
            break;
        }
        const std::uint8_t* bytes = in.take(2);
        // The first share reads the run's own stream from the first code
        // on, as one pass does: a read of its that fails is one that one
        // pass makes too, and ends the pass. A helper's is made again by the
        // caller.
        const auto ran_out = [&] {
            Finding::Kind kind = Finding::cut_short;
            if (in.failed()) kind = k == 0 ? Finding::read_failed : Finding::stopped;
            note(kind, code, in.position());
        };
        if (bytes == nullptr) {
            ran_out();
            break;
        }
        const std::uint32_t n = bytes[0], v = bytes[1];
        if (n > 0) {
            if (!check.run_inside(v)) {
                note(Finding::stopped, code, code);
                break;
            }
            pixels += n;
            continue;
        }
        if (v == 0) {
            note(Finding::end_of_row, code, in.position());
            continue;
        }
        if (v == 1) {
            note(Finding::end_of_picture, code, in.position());
            break;
        }
        if (v == 2) {
            const std::uint8_t* delta = in.take(2);
            if (delta == nullptr) {
                ran_out();
                break;
            }
            if (delta[1] == 0) {
                pixels += delta[0];
                continue;
            }
            note(Finding::moved_up, code, in.position());
            share.findings[share.finding_count - 1].dx = delta[0];
            share.findings[share.finding_count - 1].dy = delta[1];
            continue;
        }
        const std::uint8_t* literal = in.take(literal_bytes(check.rle4, v));
        if (literal == nullptr) {
            ran_out();
            break;
        }
        if (!check.literal_inside(literal, v)) {
            note(Finding::stopped, code, code);
            break;
        }
        pixels += v;
    }
    if (noting) publish_starts(share);
}

}  // namespace rle
}  // namespace bmp565
