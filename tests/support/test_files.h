// Files the tests read whole, and the real modules of the corpus as test
// parameters.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/corpus_modules.h"

namespace zq::test {

// The whole file; empty when it cannot be read.
template <class Byte = uint8_t>
std::vector<Byte> ReadFile(const std::filesystem::path& path) {
    static_assert(sizeof(Byte) == 1);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A test name from a corpus file's name: letters and digits, the rest '_'.
inline std::string CorpusTestName(const testing::TestParamInfo<std::filesystem::path>& info) {
    std::string name = info.param.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace zq::test
