#include "file_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bmp565 {

namespace {

// errno after a failed C library call; some report failure without setting it.
int last_error()
{
    return errno != 0 ? errno : EIO;
}

int seek_to(std::FILE* file, std::uint64_t pos)
{
#ifdef _WIN32
    return _fseeki64(file, static_cast<long long>(pos), SEEK_SET);
#else
    return fseeko(file, static_cast<off_t>(pos), SEEK_SET);
#endif
}

// Size of an open stream in bytes, or -1.
long long size_of(std::FILE* file)
{
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    return _ftelli64(file);
#else
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    return static_cast<long long>(ftello(file));
#endif
}

}  // namespace

InputFile::~InputFile()
{
    close();
}

int InputFile::open(const std::string& path)
{
    close();
    errno = 0;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) return last_error();
    // Our buffer is the only one: the C library's would be a second copy.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    errno = 0;
    const long long size = size_of(file_);
    if (size < 0) {
        const int error = last_error();
        close();
        return error;
    }
    size_ = static_cast<std::uint64_t>(size);
    const std::size_t capacity =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, std::max<std::uint64_t>(size_, 1)));
    buffer_.reset(new std::uint8_t[capacity]);
    buffer_capacity_ = capacity;
    return 0;
}

void InputFile::close()
{
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    buffer_.reset();
    buffer_capacity_ = 0;
    buffer_pos_ = 0;
    buffer_len_ = 0;
    size_ = 0;
    error_ = 0;
}

const std::uint8_t* InputFile::view(std::uint64_t pos, std::size_t len, ReadAhead ahead)
{
    if (file_ == nullptr || len > buffer_capacity_ || pos > size_ || len > size_ - pos) return nullptr;
    if (pos >= buffer_pos_ && pos + len <= buffer_pos_ + buffer_len_) return buffer_.get() + (pos - buffer_pos_);

    // Refill so that the range and as much as fits beyond it in the
    // direction of the walk are in the buffer.
    const std::uint64_t end = pos + len;
    std::uint64_t start = pos;
    if (ahead == ReadAhead::backward) start = end > buffer_capacity_ ? end - buffer_capacity_ : 0;
    const std::size_t want = ahead == ReadAhead::none
                                 ? len
                                 : static_cast<std::size_t>(std::min<std::uint64_t>(buffer_capacity_, size_ - start));

    buffer_pos_ = start;
    buffer_len_ = 0;
    errno = 0;
    if (seek_to(file_, start) != 0) {
        error_ = last_error();
        return nullptr;
    }
    buffer_len_ = std::fread(buffer_.get(), 1, want, file_);
    if (buffer_len_ < end - start) {
        // A read error, or the file has shrunk since it was opened.
        error_ = std::ferror(file_) ? last_error() : 0;
        buffer_len_ = 0;
        return nullptr;
    }
    return buffer_.get() + (pos - start);
}

OutputFile::OutputFile(std::size_t buffer_size) : capacity_(buffer_size), buffer_(new std::uint8_t[buffer_size]) {}

OutputFile::~OutputFile()
{
    close();
}

int OutputFile::create(const std::string& path)
{
    close();
    error_ = 0;
    errno = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return last_error();
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return 0;
}

void OutputFile::write(const std::uint8_t* bytes, std::size_t n)
{
    while (n > 0) {
        const std::size_t chunk = std::min(n, capacity_);
        std::memcpy(reserve(chunk), bytes, chunk);
        commit(chunk);
        bytes += chunk;
        n -= chunk;
    }
}

void OutputFile::flush()
{
    // After a failed write nothing more reaches the file.
    if (used_ > 0 && file_ != nullptr && error_ == 0) {
        errno = 0;
        if (std::fwrite(buffer_.get(), 1, used_, file_) != used_) error_ = last_error();
    }
    used_ = 0;
}

int OutputFile::close()
{
    if (file_ == nullptr) return error_;
    flush();
    errno = 0;
    if (std::fclose(file_) != 0 && error_ == 0) error_ = last_error();
    file_ = nullptr;
    return error_;
}

}  // namespace bmp565
