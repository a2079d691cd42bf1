// Buffered binary file streams: over the C library's unbuffered FILE, or
// (a source, on POSIX systems) straight over its descriptor.
//
// The converter has exactly one buffer per open file, owned by its stream
// (InputFile in input_file.h, OutputFile in output_file.h); what both use
// is here. Bytes are handed out as views into that buffer (reading) or filled
// in place (writing), so a picture's pixels go from the source's buffer to
// the output's buffer with no copy of a row or picture in between.
//
// File positions are 64-bit on every platform. Errors are errno values,
// 0 meaning none, so callers can print strerror() text with the path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace bmp565 {

// open() of something that is not a regular file (a FIFO, a device, a
// folder): refused without blocking and without reading from it.
constexpr int kNotRegularFile = -1;
// An output that another program writes, or holds for writing: another
// run of the converter in the same folder, or the inspector writing
// previews of the pair.
constexpr int kInUse = -2;

// strerror(), and the texts for kNotRegularFile and kInUse.
std::string error_text(int error);
// "cannot write ./BMP_DATA/TABLE.BIN: No space left on device"
std::string system_error(const char* what, const char* path, int error);

// errno after a failed C library call; some report failure without
// setting it, and give EIO.
int last_error();

// A block that begins on a page boundary. The kernel copies file data into
// and out of such a block much faster than into one from new[], which
// begins 16 bytes into a page: on this project's benchmark machine reading
// 1000 files of 391 KB into a new[] block took four times the system time
// of the same reads into an aligned one. So every buffer that file data is
// read into or written from is one of these.
class AlignedBlock {
public:
    static constexpr std::size_t kAlignment = 4096;

    AlignedBlock() = default;
    explicit AlignedBlock(std::size_t size) { allocate(size); }
    void allocate(std::size_t size)
    {
        storage_.reset(new std::uint8_t[size + kAlignment]);
        const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
        data_ = storage_.get() + (kAlignment - address % kAlignment) % kAlignment;
    }
    std::uint8_t* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    std::unique_ptr<std::uint8_t[]> storage_;
    std::uint8_t* data_ = nullptr;
};

}  // namespace bmp565
