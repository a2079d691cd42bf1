#include "inspect/c_array_writer.h"

#include <algorithm>
#include <cstring>

namespace bmp565 {

namespace {

void put_text(OutputFile& out, const std::string& text)
{
    out.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// One file's bytes as the array's initializer, 16 to a line. C has no
// array of no elements: an empty file is one 0, its size still 0.
std::string put_bytes(OutputFile& out, InputFile& file, const std::string& name)
{
    static const char digits[] = "0123456789abcdef";
    constexpr std::size_t kPerLine = 16, kLineSize = 4 + kPerLine * 6;
    if (file.size() == 0) {
        put_text(out, "    0\n");
        return "";
    }
    for (std::uint64_t at = 0; at < file.size();) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(file.size() - at, file.capacity()));
        const std::uint8_t* bytes = file.view(at, length, ReadAhead::forward);
        if (bytes == nullptr) return "cannot read " + name;
        for (std::size_t i = 0; i < length; i += kPerLine) {
            const std::size_t n = std::min(kPerLine, length - i);
            char* line = reinterpret_cast<char*>(out.reserve(kLineSize + 1));
            char* p = line;
            std::memcpy(p, "   ", 3);
            p += 3;
            for (std::size_t j = 0; j < n; ++j) {
                const std::uint8_t b = bytes[i + j];
                p[0] = ' ';
                p[1] = '0';
                p[2] = 'x';
                p[3] = digits[b >> 4];
                p[4] = digits[b & 0xF];
                p[5] = ',';
                p += 6;
            }
            *p++ = '\n';
            out.commit(static_cast<std::size_t>(p - line));
        }
        at += length;
    }
    return "";
}

}  // namespace

std::string write_c_array(OutputFile& out, PairFiles& pair, const PackSummary& pack, const std::string& prefix)
{
    const std::string p = upper(prefix);
    const std::string table_length = std::to_string(std::max<std::uint32_t>(pack.table_size, 1));
    const std::string pixels_length = std::to_string(std::max<std::uint32_t>(pack.pixels_size, 1));
    put_text(out, "/* The pack " + prefix + " as C arrays: TABLE.BIN and BMPDATA.BIN of " +
                      std::to_string(pack.entries.size()) +
                      " pictures, as bmp565-inspect\n"
                      " * checked them. Made by bmp565-inspect --c-array; do not edit.\n"
                      " *\n"
                      " * " +
                      p + "_ALIGN and " + p +
                      "_STORAGE are empty by default; define them to place the\n"
                      " * arrays: " +
                      p + "_ALIGN=__attribute__((aligned(4))), " + p +
                      "_STORAGE=PROGMEM on AVR (with\n"
                      " * <avr/pgmspace.h> included first), or " +
                      p +
                      "_STORAGE=__attribute__((section(\".name\"))). */\n"
                      "#include <stdint.h>\n"
                      "\n"
                      "#ifndef " +
                      p + "_ALIGN\n#define " + p + "_ALIGN\n#endif\n#ifndef " + p + "_STORAGE\n#define " + p +
                      "_STORAGE\n#endif\n"
                      "\n"
                      "#ifdef __cplusplus\n"
                      "extern \"C\" {\n"
                      "#endif\n"
                      "extern const uint8_t " +
                      prefix + "_table[" + table_length + "] " + p + "_STORAGE;\n" + "extern const uint8_t " + prefix +
                      "_pixels[" + pixels_length + "] " + p + "_STORAGE;\n" + "extern const uint32_t " + prefix +
                      "_table_size;\n" + "extern const uint32_t " + prefix + "_pixels_size;\n" +
                      "\n"
                      "const uint32_t " +
                      prefix + "_table_size = " + std::to_string(pack.table_size) + "u;\n" + "const uint32_t " +
                      prefix + "_pixels_size = " + std::to_string(pack.pixels_size) + "u;\n" + "\n" + "const uint8_t " +
                      prefix + "_table[" + table_length + "] " + p + "_ALIGN " + p + "_STORAGE = {\n");
    if (std::string error = put_bytes(out, pair.table, pair.table_name); !error.empty()) return error;
    put_text(out, "};\n\nconst uint8_t " + prefix + "_pixels[" + pixels_length + "] " + p + "_ALIGN " + p +
                      "_STORAGE = {\n");
    if (std::string error = put_bytes(out, pair.data, pair.data_name); !error.empty()) return error;
    put_text(out,
             "};\n"
             "\n"
             "#ifdef __cplusplus\n"
             "}\n"
             "#endif\n");
    return "";
}

}  // namespace bmp565
