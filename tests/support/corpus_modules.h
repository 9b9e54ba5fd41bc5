// The real modules of the corpus that the tests and benchmarks play.
#pragma once

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zq::test {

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

}  // namespace zq::test
