#include "system/file_stream.h"

#include <cerrno>
#include <cstring>

namespace bmp565 {

int last_error()
{
    return errno != 0 ? errno : EIO;
}

std::string error_text(int error)
{
    return error == kNotRegularFile ? "not a regular file" : std::strerror(error);
}

}  // namespace bmp565
