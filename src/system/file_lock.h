// A hold on a file that keeps its writers out while a reader needs it
// unchanged: what bmp565-inspect takes on a pair while it writes previews,
// so that no run rewrites the pair under it, and no run's pair is
// previewed halfway.
#pragma once

#include <string>

namespace bmp565 {

class ReadHold {
public:
    ReadHold() = default;
    ~ReadHold();
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;

    // Holds the file a UTF-8 name leads to, until destruction (Linux: a
    // shared advisory lock, which a run's lock excludes; Windows: an open
    // that denies others the right to write, which fails while a run has
    // it open for writing). Returns kInUse when a writer has it, else 0: a
    // file that cannot be held (missing, a FIFO, a file system without
    // locks) is not held, and whoever reads it reports its own errors.
    int take(const std::string& name);

private:
    int fd_ = -1;
};

}  // namespace bmp565
