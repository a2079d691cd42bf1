#include "run/source_links.h"

#include <cctype>
#include <cstring>

#include "run/working_paths.h"
#include "system/native_path.h"

namespace bmp565 {

namespace {

// 000.bmp to 999.bmp, the extension in any letter case: every name a run
// may read a picture from.
bool is_series_name(const char* name)
{
    if (std::strlen(name) != 7 || name[3] != '.') return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    for (int i = 0; i < 3; ++i)
        if (std::tolower(static_cast<unsigned char>(name[4 + i])) != "bmp"[i]) return false;
    return true;
}

}  // namespace

std::string source_that_is(const FileIdentity& output, const std::string& folder, bool links_only)
{
    if (!output.known) return "";
    std::string path;
    path.reserve(folder.size() + 16);
    for (FolderScan scan(folder.c_str()); scan.next();) {
        if (scan.is_folder() || (links_only && !scan.is_link()) || !is_series_name(scan.name())) continue;
        path.assign(folder).append(BMP565_DIR_SEP).append(scan.name());
        if (identity_of(path).same_as(output)) return path;
    }
    return "";
}

}  // namespace bmp565
