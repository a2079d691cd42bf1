// Replays fuzz inputs without libFuzzer: every file named, and every file
// in every folder named, goes through the fuzz target once.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            for (const fs::directory_entry& entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: source_fuzz_replay FILE|DIR...\n");
        return 2;
    }
    for (const fs::path& input : inputs) {
        const std::vector<std::uint8_t> bytes = bmp565::testkit::read_file(input.string());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::fputs(("replayed " + std::to_string(inputs.size()) + " inputs\n").c_str(), stdout);
    return 0;
}
