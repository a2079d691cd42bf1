// File names as the program holds them: UTF-8 text on every platform.
//
// On Windows the file system's names are UTF-16, and the narrow C library
// calls and std::filesystem::path's narrow constructor read a name in the
// ANSI code page or the C locale, which lose every character outside it.
// So names are converted here, and nowhere else: the command line is read
// wide, each name becomes a path through native_path(), and each path is
// printed through utf8_name(). On other systems names are bytes and pass
// through unchanged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace bmp565 {

// The path a UTF-8 name denotes. Bytes that are not UTF-8 become U+FFFD
// on Windows; nothing throws.
std::filesystem::path native_path(const std::string& name);

// A path's name as UTF-8 text, for messages and for native_path().
std::string utf8_name(const std::filesystem::path& path);

#ifdef _WIN32
// UTF-8 text as UTF-16, for the wide calls.
std::wstring widen(const std::string& text);

// The same into `out`, NUL-terminated, without allocating: what a run does
// for every picture. False when it does not fit in `capacity` characters.
bool widen_into(const std::string& text, wchar_t* out, std::size_t capacity);
#endif

// Whether a UTF-8 name is a symbolic link (which is not followed). Nothing
// is allocated on POSIX systems.
bool is_link(const std::string& name);

// std::fopen of a UTF-8 name.
std::FILE* open_file(const std::string& name, const char* mode);

// The program's arguments as UTF-8 text: on Windows from the wide command
// line (argv holds them in the ANSI code page), elsewhere argv itself.
// argv() stays valid while the object lives.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, char** argv);
    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// The names in a folder, one at a time, as UTF-8, without "." and "..".
// Nothing is allocated per name: a run's last look at BMP_FILE costs the
// same however many pictures it converted.
class FolderScan {
public:
    explicit FolderScan(const char* folder);
    ~FolderScan();
    FolderScan(const FolderScan&) = delete;
    FolderScan& operator=(const FolderScan&) = delete;

    // False when there is no further name (or the folder cannot be read).
    bool next();
    const char* name() const { return name_; }
    bool is_folder() const { return is_folder_; }
    // Whether the name is a symbolic link (Windows: a reparse point).
    bool is_link() const { return is_link_; }

private:
#ifdef _WIN32
    std::intptr_t handle_ = -1;
    bool first_ = true;
    alignas(8) unsigned char found_[640];  // the _wfinddata64_t being read
#else
    void* dir_ = nullptr;  // DIR
#endif
    char name_[1024] = {};
    bool is_folder_ = false;
    bool is_link_ = false;
};

// Makes a Windows console show UTF-8 output as text (restored at exit);
// output to a file or pipe is UTF-8 bytes either way. Does nothing elsewhere.
void use_utf8_console();

}  // namespace bmp565
