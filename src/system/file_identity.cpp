/*
 * Asks the operating system for the volume and file number behind a stream or a name. On either
 * platform both public overloads end in one private overload, so their results can be compared
 * with each other. A failure at any step returns a default identity, whose `known` is false and
 * which therefore matches nothing, not even another unknown one.
 */
#include "system/file_identity.h"

#include "system/native_path.h"
#include "system/windows_api.h"
#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#endif

namespace bmp565 {

#ifdef _WIN32

namespace {

FileIdentity identity_of(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return {};
    // The high half is widened before the shift: halves 1 and 2 give 0x100000002.
    return {info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow, true,
            info.nNumberOfLinks};
}

}  // namespace

FileIdentity identity_of(std::FILE* stream)
{
    // The handle still belongs to the stream, so it is not closed here.
    return identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

FileIdentity identity_of(const std::string& name)
{
    // Converted on the stack: a run asks this of every picture's name.
    wchar_t wide[4096];
    if (!widen_into(name, wide, sizeof wide / sizeof wide[0])) return {};
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened.
    const HANDLE handle =
        CreateFileW(wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const FileIdentity identity = identity_of(handle);
    CloseHandle(handle);
    return identity;
}

#else

namespace {

FileIdentity identity_of(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true,
            static_cast<std::uint32_t>(st.st_nlink)};
}

}  // namespace

FileIdentity identity_of(std::FILE* stream)
{
    struct stat st;
    if (::fstat(fileno(stream), &st) != 0) return {};
    return identity_of(st);
}

FileIdentity identity_of(const std::string& name)
{
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return {};
    return identity_of(st);
}

#endif

}  // namespace bmp565
