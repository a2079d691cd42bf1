/*
 * Converts names between the program's UTF-8 text and the system's form, lists folders and sets up
 * the console, with one set of definitions for Windows and one for POSIX. On Windows the text
 * passes through UTF-16 in both directions; on POSIX the bytes go straight to the system calls. A
 * FolderScan opens its folder when constructed, and a call to next() that finds a name overwrites
 * the name and flags of the one before, so a caller must use or copy them first.
 */
#include "system/native_path.h"

#include "system/windows_api.h"
#ifdef _WIN32
// windows.h first: shellapi.h needs its types.
#include <climits>
#include <cstdlib>
#include <shellapi.h>
// shellapi.h after windows.h
#include <io.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif
#include <cstring>
#include <cwchar>
#include <system_error>

namespace bmp565 {

#ifdef _WIN32

namespace {

std::string narrow(const std::wstring& text)
{
    // The API takes lengths as int and fails on a length of zero, so both cases end here with an
    // empty string.
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    // The first call has no output buffer and just returns the byte count; the second fills a
    // string of that size. A single U+00E9, for instance, gives 2 bytes. As the length is passed
    // in, no NUL is counted.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

// A global, because a function registered with atexit() takes no arguments.
UINT console_code_page = 0;  // the console's own, put back at exit

void restore_console()
{
    SetConsoleOutputCP(console_code_page);
}

}  // namespace

std::wstring widen(const std::string& text)
{
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
    return out;
}

bool widen_into(const std::string& text, wchar_t* out, std::size_t capacity)
{
    // A UTF-8 byte never becomes more than one UTF-16 unit, so a text with fewer bytes than
    // `capacity` fits with its NUL. The test is on the strict side: with a capacity of 4, two
    // characters of 2 bytes each are refused, though they need 3 units.
    if (capacity == 0 || text.size() >= capacity || capacity > INT_MAX) return false;
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out, static_cast<int>(capacity) - 1);
    // Zero units is a failure unless the text was empty, which gives just the NUL.
    if (wide == 0 && size > 0) return false;
    out[wide] = L'\0';
    return true;
}

std::filesystem::path native_path(const std::string& name)
{
    return std::filesystem::path(widen(name));
}

std::string utf8_name(const std::filesystem::path& path)
{
    return narrow(path.native());
}

std::FILE* open_file(const std::string& name, const char* mode)
{
    return _wfopen(native_path(name).c_str(), widen(mode).c_str());
}

bool is_link(const std::string& name)
{
    std::error_code ignored;
    // With the error_code overload a missing or unreadable name gives another file type, hence
    // false, instead of an exception.
    return std::filesystem::symlink_status(native_path(name), ignored).type() == std::filesystem::file_type::symlink;
}

Utf8Arguments::Utf8Arguments(int argc, char** argv)
{
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) texts_.push_back(narrow(wide[i]));
        LocalFree(wide);
    } else {
        texts_.assign(argv, argv + argc);
    }
    // The pointers are taken once texts_ is complete: growing the vector moves its strings, and a
    // short string's characters can move with it. The closing null pointer mirrors argv[argc] and
    // is not counted by argc().
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}

FolderScan::FolderScan(const char* folder)
{
    static_assert(sizeof(_wfinddata64_t) <= sizeof found_, "room for a _wfinddata64_t");
    const std::wstring pattern = widen(folder) + L"\\*";
    handle_ = _wfindfirst64(pattern.c_str(), reinterpret_cast<_wfinddata64_t*>(found_));
}

FolderScan::~FolderScan()
{
    if (handle_ != -1) _findclose(handle_);
}

bool FolderScan::next()
{
    auto* found = reinterpret_cast<_wfinddata64_t*>(found_);
    for (;;) {
        if (handle_ == -1) return false;
        // The constructor's _wfindfirst64 has already read the first entry into found_, so the
        // first pass uses that one; asking for the next here would lose it.
        if (!first_ && _wfindnext64(handle_, found) != 0) return false;
        first_ = false;
        if (std::wcscmp(found->name, L".") == 0 || std::wcscmp(found->name, L"..") == 0) continue;
        // A length of -1 converts up to and including the NUL, so name_ comes out terminated.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, found->name, -1, name_, sizeof name_, nullptr, nullptr);
        if (bytes <= 0) continue;  // a name longer than the buffer: no picture's
        is_folder_ = (found->attrib & _A_SUBDIR) != 0;
        is_link_ = (found->attrib & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        return true;
    }
}

void use_utf8_console()
{
    console_code_page = GetConsoleOutputCP();
    if (console_code_page == 0 || console_code_page == CP_UTF8) return;  // no console, or UTF-8 already
    // The old code page is stored before the switch, and the restore is registered only if the
    // switch succeeded.
    if (SetConsoleOutputCP(CP_UTF8)) std::atexit(restore_console);
}

#else

std::filesystem::path native_path(const std::string& name)
{
    return std::filesystem::path(name);
}

std::string utf8_name(const std::filesystem::path& path)
{
    return path.native();
}

std::FILE* open_file(const std::string& name, const char* mode)
{
    return std::fopen(name.c_str(), mode);
}

bool is_link(const std::string& name)
{
    struct stat st;
    // lstat() looks at the link itself; a name that does not exist gives false.
    return ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Utf8Arguments::Utf8Arguments(int argc, char** argv) : texts_(argv, argv + argc)
{
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}

FolderScan::FolderScan(const char* folder) : dir_(::opendir(folder)) {}

FolderScan::~FolderScan()
{
    if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
}

bool FolderScan::next()
{
    if (dir_ == nullptr) return false;
    DIR* dir = static_cast<DIR*>(dir_);
    // readdir() returns null at the end and on an error alike, so either one ends the scan.
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // A name of 1023 bytes is the longest that fits name_ with its NUL, which is what the
        // strcpy below relies on.
        if (std::strlen(entry->d_name) >= sizeof name_) continue;  // no picture's
        std::strcpy(name_, entry->d_name);
        struct stat st;
        // Where the file system reports an entry's type, a plain file or folder costs no further
        // call. DT_UNKNOWN needs fstatat(), which resolves name_ against the open folder and not
        // the current one, so name_ must be filled before this.
        is_link_ = entry->d_type == DT_LNK ||
                   (entry->d_type == DT_UNKNOWN && ::fstatat(::dirfd(dir), name_, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(st.st_mode));
        // A link to a folder is a folder too.
        is_folder_ = entry->d_type == DT_DIR || ((entry->d_type == DT_UNKNOWN || is_link_) &&
                                                 ::fstatat(::dirfd(dir), name_, &st, 0) == 0 && S_ISDIR(st.st_mode));
        return true;
    }
    return false;
}

void use_utf8_console() {}

#endif

}  // namespace bmp565
