// The writers of the two device files, TABLE.BIN and BMPDATA.BIN, whose
// formats are drawn in format/device_files.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "format/device_files.h"
#include "pair_writer/output_file.h"

namespace bmp565 {

class ImageTableWriter {
public:
    // Entries are gathered here and written a buffer at a time: 4096 of
    // them, more than a run has.
    static constexpr std::size_t kBufferSize = 64 * 1024;
    ImageTableWriter() : file_(kBufferSize) {}
    // Creates or empties the file. Returns 0 or the errno value.
    int create(const std::string& path) { return file_.create(path); }
    // The file itself, for opening it with the other output first.
    OutputFile& file() { return file_; }
    void append(const ImageTableEntry& entry);
    // Hands the entries gathered so far to the file.
    void flush() { file_.flush(); }
    int error() const { return file_.error(); }
    std::uint64_t written() const { return file_.written(); }
    // Returns 0 when every byte reached the file, else the errno value.
    int close() { return file_.close(); }

private:
    friend class PixelDataWriter;
    OutputFile file_;
};

class PixelDataWriter {
public:
    // Larger than the input's window: fewer, longer writes of the pixel
    // data, whose size dominates the run's I/O (the table's is tiny). They
    // are made in the background, while the next rows are decoded.
    PixelDataWriter() : file_(512 * 1024, true) {}
    int create(const std::string& path) { return file_.create(path); }
    OutputFile& file() { return file_; }
    // Room for the RGB565 values of `count` pixels (a row: at most 65535) at
    // the end of the file, high byte first; the caller fills it and commits.
    std::uint8_t* reserve(std::size_t count) { return file_.reserve(count * kBytesPerPixel); }
    void commit(std::size_t count) { file_.commit(count * kBytesPerPixel); }
    // Asked before a walk whose source stores its `count` pixels bottom row
    // first: whether the rows are to come in that order, bottom row first,
    // each still left to right. They are so for a picture of kLarge bytes
    // or more whose room the file system has set aside, written from its
    // end down (OutputFile::fill_down()): its source, read in the file's
    // order, comes from the disk at the disk's pace (cold, an 8000 x 8000
    // picture at 24 bits took 123 ms instead of 208, the floor 119). A
    // smaller one is read backwards and written in order: its range would
    // cost two writes that end off the write size, for a source of a few
    // refills.
    bool take_rows_bottom_first(std::uint64_t count)
    {
        return count * kBytesPerPixel >= kLarge && file_.fill_down(count * kBytesPerPixel);
    }
    // A picture of `count` pixels is to be written from byte `offset` on.
    // Its room is set aside first: ext4 then writes it at two thirds of the
    // cost, and the close of an output that was emptied does not allocate
    // it (128 MB took 19.5 ms to write instead of 29, and its close 0.03 ms
    // instead of 45). A large picture (kLarge bytes or more) has its own
    // room set aside, once the bytes before it are in the file, where the
    // file system has it and kMargin more: the room it takes is only ever
    // room it needs. Smaller ones, for which a call each would cost more
    // than it saves, have kAhead bytes set aside at a time, for the pictures
    // after them too, where no quota limits the file system and it has
    // kSpare free.
    // Room ahead is cut to `following`, the bytes the pictures after it
    // need (as far as known), so that none is left past the end of a run
    // that completes; wants_room_ahead() says whether it is asked for.
    void expect_picture(std::uint64_t offset, std::uint64_t count, std::uint64_t following = kAhead)
    {
        const std::uint64_t bytes = count * kBytesPerPixel;
        if (!file_.may_set_aside()) return;
        if (bytes >= kLarge) {
            file_.write_through();
            file_.set_aside(offset, bytes, kMargin);
        } else {
            file_.set_aside_ahead(offset, bytes, std::min(kAhead, bytes + following), kSpare);
        }
    }
    bool wants_room_ahead(std::uint64_t offset, std::uint64_t count)
    {
        const std::uint64_t bytes = count * kBytesPerPixel;
        return bytes < kLarge && offset + bytes > file_.set_aside_end() && file_.may_set_aside();
    }
    static constexpr std::uint64_t kLarge = 1024 * 1024;
    static constexpr std::uint64_t kMargin = 16 * 1024 * 1024;
    static constexpr std::uint64_t kAhead = 4 * 1024 * 1024;
    static constexpr std::uint64_t kSpare = 256 * 1024 * 1024;
    // Once a write has failed nothing more reaches the file: a walk may stop.
    bool stopped() const { return file_.error() != 0; }
    int error() const { return file_.error(); }
    std::uint64_t written() const { return file_.written(); }
    bool same_file_as(const ImageTableWriter& table) const;
    int close() { return file_.close(); }

private:
    OutputFile file_;
};

}  // namespace bmp565
