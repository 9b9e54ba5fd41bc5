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
#include <system_error>
#include <vector>

namespace zq::test {

// The whole file; empty when it cannot be read.
template <class Byte = uint8_t>
std::vector<Byte> ReadFile(const std::filesystem::path& path) {
    static_assert(sizeof(Byte) == 1);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every MOD, S3M, XM and IT file under the corpus folder, sorted; empty when
// the corpus is missing.
inline std::vector<std::filesystem::path> CorpusModules() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ZQ_CORPUS_DIR, ec)) {
        const auto ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".mod" || ext == ".s3m" || ext == ".xm" || ext == ".it"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A test name from a corpus file's name: letters and digits, the rest '_'.
inline std::string CorpusTestName(const testing::TestParamInfo<std::filesystem::path>& info) {
    std::string name = info.param.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace zq::test
