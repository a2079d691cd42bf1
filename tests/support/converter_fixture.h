// The end-to-end tests' working directory: a scratch BMP_FILE and BMP_DATA,
// the built converter run in it, and what a run must print and write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bmp_writer.h"
#include "format/device_files.h"
#include "support/reference_bmp.h"
#include "support/scratch.h"

namespace bmp565 {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testkit::BmpPicture;
using testkit::kEol;
using testkit::lines;

#ifdef _WIN32
inline const std::string kSep = "\\";
#else
inline const std::string kSep = "/";
#endif
inline const std::string kTableName = "." + kSep + "BMP_DATA" + kSep + "TABLE.BIN";
inline const std::string kDataName = "." + kSep + "BMP_DATA" + kSep + "BMPDATA.BIN";
inline const std::string kPair = kTableName + " and " + kDataName;

inline std::string source_name(unsigned index)
{
    char name[16];
    std::snprintf(name, sizeof name, "%03u.bmp", index);
    return "." + kSep + "BMP_FILE" + kSep + name;
}

inline BmpPicture sized(std::uint32_t width, std::uint32_t height)
{
    BmpPicture picture;
    picture.width = width;
    picture.height = height;
    return picture;
}

// What the console and the two files must hold for a run that converts the
// added pictures in order.
struct Expected {
    Bytes table, data;
    std::string out;

    void add(const BmpPicture& picture)
    {
        std::vector<std::uint16_t> values;
        for (const testkit::Bgr& p : testkit::picture_pixels(picture)) values.push_back(rgb565(p.b, p.g, p.r));
        add(picture.width, picture.height, values);
    }

    // A picture of any kind, as the tests' reference decoder sees it.
    void add_decoded(const Bytes& file)
    {
        const testkit::ReferencePicture picture = testkit::reference_decode(file);
        ASSERT_TRUE(picture.accepted) << picture.why;
        add(picture.width, picture.height, picture.pixels);
    }

    // The next picture's entry, console line and RGB565 values, top row first.
    void add(std::uint32_t width, std::uint32_t height, const std::vector<std::uint16_t>& values)
    {
        const auto index = static_cast<unsigned>(table.size() / kEntrySize);
        std::uint8_t entry[kEntrySize];
        ImageTableEntry{static_cast<std::uint16_t>(index), static_cast<std::uint16_t>(width),
                        static_cast<std::uint16_t>(height), static_cast<std::uint32_t>(data.size())}
            .encode(entry);
        table.insert(table.end(), entry, entry + kEntrySize);
        for (const std::uint16_t v : values) data.insert(data.end(), {std::uint8_t(v >> 8), std::uint8_t(v & 0xFF)});
        char line[64];
        std::snprintf(line, sizeof line, "%03u.BMP\txsize %-3u,ysize %-3u", index, width, height);
        out += line + std::string(kEol);
    }
};

class ConverterRun : public ::testing::Test {
public:
    void SetUp() override
    {
        fs::create_directories(work_ / "BMP_FILE");
        fs::create_directories(work_ / "BMP_DATA");
    }

    fs::path source(unsigned index) const
    {
        char name[16];
        std::snprintf(name, sizeof name, "%03u.bmp", index);
        return work_ / "BMP_FILE" / name;
    }
    void put(unsigned index, const Bytes& bytes) const { testkit::write_file(source(index).string(), bytes); }
    void put(unsigned index, const BmpPicture& picture) const { put(index, testkit::make_bmp(picture)); }
    // 000.bmp, 001.bmp, ... of these sizes (24 bits), in place of what the
    // working folder held: for each case of a table.
    void start_afresh(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes = {})
    {
        fs::remove_all(work_);
        SetUp();
        for (std::size_t i = 0; i < sizes.size(); ++i)
            put(static_cast<unsigned>(i), sized(sizes[i].first, sizes[i].second));
    }

    testkit::ProcessResult run(const std::vector<std::string>& args = {}, int time_limit = testkit::kRunTimeLimit) const
    {
        return testkit::run_program(BMP565_PROGRAM, args, work_, {}, "", time_limit);
    }

    const fs::path& work_dir() const { return work_; }
    fs::path table_path() const { return work_ / "BMP_DATA" / "TABLE.BIN"; }
    fs::path data_path() const { return work_ / "BMP_DATA" / "BMPDATA.BIN"; }
    Bytes table() const { return testkit::read_file(table_path().string()); }
    Bytes data() const { return testkit::read_file(data_path().string()); }

    // Runs the converter and expects a completed run that printed and
    // wrote what `expected` holds, with `err` (hints) on standard error.
    void expect_completed_run(const Expected& expected, const std::string& err = "") const
    {
        const testkit::ProcessResult result = run();
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(result.out, expected.out);
        EXPECT_EQ(result.err, err);
        expect_files(expected);
    }

    // Names a file in BMP_FILE as given, with a picture or other bytes.
    void put_named(const std::string& name, const Bytes& bytes) const
    {
        testkit::write_file((work_ / "BMP_FILE" / name).string(), bytes);
    }

    void expect_files(const Expected& expected) const
    {
        EXPECT_EQ(table(), expected.table);
        const Bytes written = data();
        ASSERT_EQ(written.size(), expected.data.size());
        EXPECT_TRUE(written == expected.data) << "pixel data differs";
    }

#ifdef BMP565_FAILING_IO
    // Runs the converter under the failing-I/O shim with `settings` (what to
    // fail or signal), every fwrite logged as "NAME BYTES AT" lines into
    // `log` (AT: where in the file it begins).
    testkit::ProcessResult run_logging_writes(const std::vector<std::string>& settings, std::string& log) const
    {
        const fs::path path = scratch_.path() / "writes.log";
        fs::remove(path);
        std::vector<std::string> env = {std::string("LD_PRELOAD=") + BMP565_FAILING_IO,
                                        "ASAN_OPTIONS=verify_asan_link_order=0", "BMP565_FWRITE_LOG=" + path.string()};
        env.insert(env.end(), settings.begin(), settings.end());
        const testkit::ProcessResult result = testkit::run_program(BMP565_PROGRAM, {}, work_, env);
        log = testkit::read_text(path);
        return result;
    }
#endif

    // bmp565-inspect finds the pair consistent and holding `pictures` entries.
    void expect_consistent_pair(std::size_t pictures) const
    {
        const testkit::ProcessResult inspected = testkit::run_program(BMP565_INSPECT, {}, work_);
        EXPECT_EQ(inspected.status, 0) << inspected.out << inspected.err;
        EXPECT_NE(inspected.out.find(std::to_string(pictures) + " pictures,"), std::string::npos) << inspected.out;
        EXPECT_EQ(fs::file_size(table_path()), kEntrySize * pictures);
    }

    testkit::ScratchDir scratch_;
    fs::path work_ = scratch_.path() / "work";
};

}  // namespace bmp565
