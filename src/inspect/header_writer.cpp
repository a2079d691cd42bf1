#include "inspect/header_writer.h"

#include <cinttypes>
#include <cstdio>

namespace bmp565 {

namespace {

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string define(const std::string& name, const std::string& value)
{
    return "#define " + name + (value.empty() ? "" : " ") + value + "\n";
}

std::string unsigned_text(std::uint64_t v)
{
    return std::to_string(v) + "u";
}

std::string hex_text(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIx32 "u", v);
    return text;
}

const char* const kPictureFields[] = {"_WIDTH", "_HEIGHT", "_OFFSET"};

}  // namespace

std::vector<std::string> header_macro_names(const std::string& prefix, const std::vector<std::string>& names,
                                            std::size_t count)
{
    const std::string p = upper(prefix);
    std::vector<std::string> macros = {p + "_PACK_H", p + "_COUNT", p + "_TABLE_SIZE", p + "_TABLE_CRC32",
                                       p + "_PIXELS_SIZE", p + "_PIXELS_CRC32", p + "_PACK_ID", p + "_STORAGE",
                                       // set by the user for the arrays, on the command line too
                                       p + "_ALIGN", p + "_EMBED_SECTION"};
    for (std::size_t k = 0; k < count; ++k)
        for (const char* field : kPictureFields) macros.push_back(p + "_" + std::to_string(k) + field);
    for (const std::string& name : names) {
        macros.push_back(p + "_" + upper(name));
        for (const char* field : kPictureFields) macros.push_back(p + "_" + upper(name) + field);
    }
    return macros;
}

std::string header_text(const PackSummary& pack, const std::string& prefix, const std::vector<std::string>& names)
{
    const std::string p = upper(prefix);
    const std::string count = std::to_string(pack.entries.size());
    std::string text = "/* The pack " + prefix + ": " + count + " picture" + (pack.entries.size() == 1 ? "" : "s") +
                       ", TABLE.BIN and BMPDATA.BIN as bmp565-inspect\n"
                       " * checked them. Made by bmp565-inspect --header; do not edit. */\n";
    text += "#ifndef " + p + "_PACK_H\n" + define(p + "_PACK_H", "") + "\n#include <stdint.h>\n\n";
    text += define(p + "_COUNT", count);
    text += define(p + "_TABLE_SIZE", unsigned_text(pack.table_size));
    text += define(p + "_TABLE_CRC32", hex_text(pack.table_crc));
    text += define(p + "_PIXELS_SIZE", unsigned_text(pack.pixels_size));
    text += define(p + "_PIXELS_CRC32", hex_text(pack.pixels_crc));
    text +=
        "/* The pair's identity, for a bmp565_pack_id and bmp565_check_pack(): count,\n"
        " * table size, table CRC-32, pixel data size, pixel data CRC-32. */\n";
    text +=
        define(p + "_PACK_ID", "{" + count + "u, " + unsigned_text(pack.table_size) + ", " + hex_text(pack.table_crc) +
                                   ", " + unsigned_text(pack.pixels_size) + ", " + hex_text(pack.pixels_crc) + "}");

    text +=
        "\n/* Each picture by index: width and height in pixels, and the data offset of\n"
        " * its first pixel in BMPDATA.BIN. */\n";
    for (std::size_t k = 0; k < pack.entries.size(); ++k) {
        const ImageTableEntry& e = pack.entries[k];
        const std::string m = p + "_" + std::to_string(k);
        text += define(m + "_WIDTH", std::to_string(e.width)) + define(m + "_HEIGHT", std::to_string(e.height)) +
                define(m + "_OFFSET", unsigned_text(e.data_offset));
    }
    if (!names.empty()) text += "\n/* Each picture by name: its index, width, height and data offset. */\n";
    for (std::size_t k = 0; k < names.size() && k < pack.entries.size(); ++k) {
        const ImageTableEntry& e = pack.entries[k];
        const std::string m = p + "_" + upper(names[k]);
        text += define(m, std::to_string(k)) + define(m + "_WIDTH", std::to_string(e.width)) +
                define(m + "_HEIGHT", std::to_string(e.height)) + define(m + "_OFFSET", unsigned_text(e.data_offset));
    }

    text +=
        "\n/* The pair's bytes, where the firmware links them in (bmp565-inspect\n"
        " * --c-array, or bmp565_add_pack() with C_ARRAYS or EMBED). " +
        p + "_STORAGE is what their\n * definitions were given (PROGMEM on AVR), empty by default. */\n";
    text += "#ifndef " + p + "_STORAGE\n" + define(p + "_STORAGE", "") + "#endif\n";
    text += "#ifdef __cplusplus\nextern \"C\" {\n#endif\n";
    text += "extern const uint8_t " + prefix + "_table[] " + p + "_STORAGE;\n";
    text += "extern const uint8_t " + prefix + "_pixels[] " + p + "_STORAGE;\n";
    text += "extern const uint32_t " + prefix + "_table_size;\n";
    text += "extern const uint32_t " + prefix + "_pixels_size;\n";
    text += "#ifdef __cplusplus\n}\n#endif\n\n#endif\n";
    return text;
}

}  // namespace bmp565
