// Whether an output is one of the pictures under another name: a hard link
// from BMPDATA.BIN to 000.bmp, a symbolic link from TABLE.BIN to
// ../BMP_FILE/003.bmp, or one from 000.bmp to ../BMP_DATA/BMPDATA.BIN.
// Emptying such an output would destroy the picture before it is read.
#pragma once

#include <string>

#include "system/file_identity.h"

namespace bmp565 {

// The first name in `folder` of a picture of the series (three digits and
// .bmp, in any letter case, as the run finds them) that is the file
// `output`, as "./BMP_FILE/000.bmp"; "" when there is none. With
// `links_only`, only names that are symbolic links are looked at: the
// only ones that can be an output of one name that is no link itself.
// Nothing is allocated per name.
std::string source_that_is(const FileIdentity& output, const std::string& folder, bool links_only = false);

}  // namespace bmp565
