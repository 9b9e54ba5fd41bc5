// Writes player/sinc_table.cpp: the sinc table as constant data, every value
// written out, so that no process spends milliseconds computing it before
// its first interpolated frame. The values are those of MakeSincTable, bit
// for bit (hexadecimal floats); a test checks that they still are.
//
//   gen_sinc_table OUT.cpp
#include <cstdio>

#include "player/interpolation.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_sinc_table OUT.cpp\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const zq::TSincTable table = zq::MakeSincTable();
    std::fprintf(out,
                 "// The sinc table, as MakeSincTable computes it (interpolation.cpp); written by\n"
                 "// tools/gen_sinc_table (`cmake --build <dir> --target regenerate_sinc_table`).\n"
                 "// Do not edit: a test compares every value with the formula.\n"
                 "#include \"player/interpolation.h\"\n\n"
                 "namespace zq {\n\n"
                 "#if defined(ZQ_SINC_TABLE_COMPUTED)\n\n"
                 "// The browser build: 128 KB of data would be two thirds more page to download\n"
                 "// (floats hardly compress), while computing it costs a few milliseconds once,\n"
                 "// in the instance that loads, not on the audio thread. Each phase's weights\n"
                 "// lie on one cache line in both.\n"
                 "const TSincTable& SincTable() {\n"
                 "    alignas(64) static const TSincTable table = MakeSincTable();\n"
                 "    return table;\n"
                 "}\n\n"
                 "#else\n\n"
                 "namespace {\n\n"
                 "alignas(64) constexpr TSincTable StoredSincTable = {{\n");
    for (const auto& phase : table) {
        std::fprintf(out, "    {{");
        for (size_t k = 0; k < phase.size(); ++k) std::fprintf(out, "%s%af", k == 0 ? "" : ", ", static_cast<double>(phase[k]));
        std::fprintf(out, "}},\n");
    }
    std::fprintf(out,
                 "}};\n\n}  // namespace\n\nconst TSincTable& SincTable() { return StoredSincTable; }\n\n#endif\n\n"
                 "}  // namespace zq\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
