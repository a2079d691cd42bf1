/*
 * Turns error numbers into message text, for errno values and for the program's own negative codes
 * alike.
 */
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
    // The negative codes are handled first, since strerror() knows only errno values.
    if (error == kNotRegularFile) return "not a regular file";
    if (error == kInUse)
        return "in use by another program (a second run of bmp565, or bmp565-inspect writing previews)";
    return std::strerror(error);
}

std::string system_error(const char* what, const char* path, int error)
{
    return std::string(what) + " " + path + ": " + error_text(error);
}

}  // namespace bmp565
