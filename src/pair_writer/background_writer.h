// The thread that writes an output's full buffers while its caller fills
// the next one, so that the caller's work and the system's copying into the
// file overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "system/file_stream.h"

namespace bmp565 {

// A write the thread is to make: `n` bytes of the buffer handed over, from
// its byte `first` on, to the file at byte `at`; once they are in it, the
// file's first `whole` bytes are (see OutputFile::written()).
struct PendingWrite {
    std::size_t first = 0, n = 0;
    std::uint64_t at = 0, whole = 0;
};

class BackgroundWriter {
public:
    // `write` makes a write, given the bytes from the buffer's `first` on; it
    // runs on the thread.
    using Write = std::function<void(const std::uint8_t* bytes, const PendingWrite& write)>;

    // Holds a second buffer of `buffer_size` bytes: the one being written.
    BackgroundWriter(std::size_t buffer_size, Write write);
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Starts the thread unless it runs already. False when there can be
    // none (no memory, no thread): the caller then writes itself.
    bool start();
    bool running() const;
    // Waits until the buffer handed over last is written. Once `stopped`
    // says so, a write that waits (on a device) is interrupted, every tenth
    // of a second until it returns; the caller handles SIGALRM, which the
    // interruption sends.
    void wait(bool (*stopped)());
    // Once wait() has returned: swaps `full` with the free buffer and has
    // `write` made from it (write.n > 0).
    void hand_over(AlignedBlock& full, const PendingWrite& write);
    // Waits for the last write and ends the thread.
    void stop(bool (*stopped)());

private:
    struct Shared;  // what the two threads share
    void run();

    std::size_t buffer_size_;
    Write write_;
    std::unique_ptr<Shared> shared_;
};

}  // namespace bmp565
