/*
 * Encodes table entries straight into their stream's buffer, and compares the two outputs' files.
 */
#include "pair_writer/device_file_writers.h"

namespace bmp565 {

bool PixelDataWriter::same_file_as(const ImageTableWriter& table) const
{
    return file_.same_file_as(table.file_);
}

void ImageTableWriter::append(const ImageTableEntry& entry)
{
    entry.encode(file_.reserve(kEntrySize));
    // Only now do the entry's bytes count as buffered.
    file_.commit(kEntrySize);
}

}  // namespace bmp565
