// Which file a name or an open stream leads to, so that two names for one
// file (a hard link, a symbolic link) are found to be one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace bmp565 {

// The file system's own number for a file: equal for every name and every
// open stream of one file, on one volume.
struct FileIdentity {
    std::uint64_t volume = 0, file = 0;
    bool known = false;
    std::uint32_t links = 0;  // names the file has (hard links)

    bool same_as(const FileIdentity& other) const
    {
        return known && other.known && volume == other.volume && file == other.file;
    }
};

// Of an open stream; unknown when the system cannot tell.
FileIdentity identity_of(std::FILE* stream);
// Of the file a UTF-8 name leads to, links followed (Windows: opened with
// no access to its data, so no program's share mode refuses it); unknown
// when there is none. Nothing is allocated.
FileIdentity identity_of(const std::string& name);

}  // namespace bmp565
