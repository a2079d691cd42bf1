// How a run opens its pair before any picture: both outputs opened without
// emptying them, refused when they are one file, held by another run or a
// picture under another name, and only then emptied, the pixel data beside
// the first picture's check.
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "run/conversion_run.h"
#include "run/source_links.h"
#include "system/file_identity.h"
#include "system/native_path.h"

namespace bmp565 {

namespace {

// The hint after a first run in the wrong folder.
const char* const kWhereToRun = "bmp565 runs in the folder that holds BMP_FILE and BMP_DATA, and BMP_DATA must exist";

}  // namespace

int ConversionRun::open_outputs()
{
    struct Output {
        OutputFile& file;
        const char* path;
    };
    const Output outputs[] = {{table_.file(), paths_.table.c_str()}, {pixels_.file(), paths_.pixel_data.c_str()}};
    const std::string same_file = paths_.table + " and " + paths_.pixel_data + " are the same file";
    for (const Output& output : outputs) {
        const int error = output.file.open_for_writing(output.path);
        if (error == 0) continue;
        // Windows: the table's own share mode keeps the other name out.
        const bool table_again = error == kInUse && &output.file == &pixels_.file() &&
                                 identity_of(std::string(output.path)).same_as(table_.file().identity());
        abandon_outputs();
        if (table_again) {
            report(same_file);
            return kExitFailed;
        }
        report(system_error(output.file.existed() ? "cannot write" : "cannot create", output.path, error));
        // A name that leads nowhere: a link to a folder that is missing, or
        // no BMP_DATA, which is what a run in the wrong folder meets.
        std::error_code ignored;
        if (error == ENOENT && is_link(output.path))
            report(std::string(output.path) + " is a link to " +
                   utf8_name(std::filesystem::read_symlink(native_path(output.path), ignored)) +
                   ", which cannot be created");
        else if (error == ENOENT)
            report(kWhereToRun);
        return kExitFailed;
    }
    // One file under both names would receive entries and pixels mixed.
    if (pixels_.same_file_as(table_)) {
        abandon_outputs();
        report(same_file);
        return kExitFailed;
    }
    // Another run in this folder, writing at its own offsets, and this one
    // cutting the files back would leave neither run's pair.
    for (const Output& output : outputs) {
        if (const int error = output.file.lock()) {
            abandon_outputs();
            report(system_error("cannot write", output.path, error));
            return kExitFailed;
        }
    }
    // Emptying an output that is a picture under another name would
    // destroy the picture. Only a file of several names, one reached
    // through a symbolic link, or one a picture's name links to, can be:
    // every picture is looked at only for the first two (under Wine,
    // looking at 1000 took as long as converting them), else only those
    // the folder lists as links.
    for (const Output& output : outputs) {
        const FileIdentity identity = output.file.identity();
        const bool other_names = identity.links > 1 || is_link(output.path);
        const std::string source = source_that_is(identity, paths_.sources, !other_names);
        if (source.empty()) continue;
        abandon_outputs();
        report(std::string(output.path) + " is " + source +
               " under another name: emptying it would destroy the picture");
        return kExitFailed;
    }
    // The table first: when the pixel data then cannot be emptied, an empty
    // table beside old pixels names none of them, where old entries beside
    // emptied pixels would name pixels that are gone.
    if (const int error = table_.file().truncate(table_emptied_)) {
        abandon_outputs();
        report(system_error("cannot write", paths_.table.c_str(), error));
        return kExitFailed;
    }
    // The pixel data of an earlier run can take tens of milliseconds to
    // empty: meanwhile the first picture is opened and checked (an RLE
    // picture's codes read through, cold the first sources read from the
    // disk), and the emptying is waited for before anything is printed.
    pixels_.file().begin_truncate();
    emptying_ = true;
    return 0;
}

void ConversionRun::abandon_outputs()
{
    table_.file().abandon(paths_.table);
    pixels_.file().abandon(paths_.pixel_data);
}

int ConversionRun::outputs_emptied()
{
    if (!emptying_) return 0;
    emptying_ = false;
    bool emptied = false;
    const int error = pixels_.file().end_truncate(emptied);
    if (error == 0) return 0;
    abandon_outputs();
    if (table_emptied_)
        report(system_error("cannot empty", paths_.pixel_data.c_str(), error) + "; " + paths_.table + " and " +
               paths_.pixel_data + " do not agree: do not use them");
    else
        report(system_error("cannot write", paths_.pixel_data.c_str(), error));
    return kExitFailed;
}

}  // namespace bmp565
