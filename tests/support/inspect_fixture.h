// The inspector's end-to-end tests: a pair converted by the built converter
// in a scratch working folder, and the built bmp565-inspect run in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bmp_writer.h"
#include "support/scratch.h"

namespace bmp565 {
namespace inspect_testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testkit::kEol;
using testkit::lines;

class Inspect : public ::testing::Test {
protected:
    // A pair converted from pictures of these sizes.
    void convert(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes)
    {
        fs::create_directories(work_ / "BMP_FILE");
        fs::create_directories(work_ / "BMP_DATA");
        unsigned index = 0;
        for (const auto& [width, height] : sizes) {
            testkit::BmpPicture picture;
            picture.width = width;
            picture.height = height;
            char name[16];
            std::snprintf(name, sizeof name, "%03u.bmp", index++);
            testkit::write_file(work_ / "BMP_FILE" / name, testkit::make_bmp(picture));
        }
        ASSERT_EQ(testkit::run_program(BMP565_PROGRAM, {}, work_).status, 1);
    }

    testkit::ProcessResult inspect(const std::vector<std::string>& args = {},
                                   int time_limit = testkit::kRunTimeLimit) const
    {
        return testkit::run_program(BMP565_INSPECT, args, work_, {}, "", time_limit);
    }

    std::string table_path() const { return (work_ / "BMP_DATA" / "TABLE.BIN").string(); }
    std::string data_path() const { return (work_ / "BMP_DATA" / "BMPDATA.BIN").string(); }

    testkit::ScratchDir scratch_;
    fs::path work_ = scratch_.path() / "work";
};

}  // namespace inspect_testing
}  // namespace bmp565
