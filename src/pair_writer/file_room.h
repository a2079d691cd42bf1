// Room on the disk for an output, set aside before it is written: what the
// pixel data's stream asks of the file system (Linux; elsewhere nothing is
// asked, and every call says so).
#pragma once

#include <chrono>
#include <cstdint>

namespace bmp565 {

// Whether room is set aside for the file `fd` on a file system where that
// was measured to pay: ext4. Elsewhere it is not asked for: XFS (before
// Linux 6.10) then keeps its own room past the end taken, NFS writes out
// everything at each request, tmpfs takes memory, FAT allocates cluster by
// cluster, and others may answer without setting anything aside.
bool sets_room_aside(int fd);

// The bytes the file system of `fd` has free for this process; 0 when it
// cannot tell.
std::uint64_t free_space(int fd);

// Whether an output's file system has the room it is to set aside: asked
// of the file system once, and again only where the answer may no longer
// hold.
class FreeSpace {
public:
    // Whether the file system of `fd` has room for the file's room (written
    // or set aside) to grow from `from` to `to` bytes, and `margin` more.
    bool has(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t margin);

private:
    // The free space last seen, when, and where the file's room ended then.
    std::uint64_t seen_ = 0, from_seen_ = 0;
    std::chrono::steady_clock::time_point seen_at_{};
};

// Whether no quota (of user, group or project) limits what may be written
// to the file system of `fd`: one it does not show in its free space. False
// when the system cannot tell.
bool has_no_quotas(int fd);

// Sets aside the room of the file's bytes [offset, offset + n), its size
// kept as it is. Returns 0 or the errno value (ENOSPC and EDQUOT may leave
// part of it set aside).
int set_room_aside(int fd, std::uint64_t offset, std::uint64_t n);

// Whether a set_room_aside() error means the file system ran out of room
// (a full disk or a quota), which may leave part of it set aside.
bool ran_out_of_room(int error);

// Gives back any room set aside past the file's end.
void give_back_room_past_end(int fd);

// The room set aside for one output file, and what its file system was
// told of it: OutputFile's, from its open to its close.
class OutputRoom {
public:
    // Whether room can be set aside for the file `fd`: asked once a file,
    // before its first write is handed over (the run's first picture) or
    // with the writer idle, and not again once a request has failed.
    bool may_set_aside(int fd);
    // See OutputFile::set_aside() and set_aside_ahead().
    void set_aside(std::uint64_t offset, std::uint64_t n, std::uint64_t margin);
    void set_aside_ahead(std::uint64_t offset, std::uint64_t n, std::uint64_t ahead, std::uint64_t margin);
    // Where the room set aside so far ends.
    std::uint64_t end() const { return end_; }
    // At the close of a file of which `written` bytes were written: room
    // set_aside() took that a run which stopped early left unwritten goes
    // back; then nothing is known of the file's room any more.
    void close(std::uint64_t written);

private:
    // Where the room set aside ends, and where the room ends that a run
    // which ends whole writes all of (set_aside()'s).
    std::uint64_t end_ = 0, to_fill_end_ = 0;
    bool cannot_ = false;
    int fd_ = -1;         // the file's descriptor, taken by may_set_aside()
    int no_quotas_ = -1;  // has_no_quotas(), once asked
    FreeSpace free_space_;
};

}  // namespace bmp565
