// Inputs that once made a loader misbehave, kept in fuzz/regressions, load
// cleanly (or fail cleanly) in every build, sanitizers included.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/robustness/robustness_support.h"

namespace zq::robustness {
namespace {

TEST(FuzzRegressions, EveryKeptInputLoadsCleanly) {
    const std::filesystem::path dir = std::filesystem::path(ZQ_SOURCE_DIR) / "fuzz" / "regressions";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "no " << dir;
    TLoadBench bench;
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
        if (entry.path().extension() == ".md") continue;
        const std::vector<uint8_t> bytes = ReadAll(entry.path());
        bench.Load(bytes.data(), bytes.size(), entry.path().filename().string());
        ++replayed;
    }
    RecordProperty("replayed", replayed);
}

}  // namespace
}  // namespace zq::robustness
