// Every corpus file cut short at many lengths must load (or fail) cleanly:
// at every 1 % of its size, and byte by byte through the first 2 KB where
// the headers and tables live.
#include <gtest/gtest.h>

#include <set>

#include "tests/robustness/robustness_support.h"

namespace zq::robustness {
namespace {

constexpr size_t BytewisePrefix = 2048;
constexpr size_t PercentSteps = 100;

std::set<size_t> CutLengths(size_t size) {
    std::set<size_t> cuts;
    for (size_t k = 0; k <= PercentSteps; ++k) cuts.insert(size * k / PercentSteps);
    for (size_t n = 0; n <= std::min(size, BytewisePrefix); ++n) cuts.insert(n);
    return cuts;
}

class TruncationSweep : public ::testing::TestWithParam<TCorpusFile> {};

TEST_P(TruncationSweep, EveryCutLoadsCleanly) {
    const TCorpusFile& file = GetParam();
    const std::vector<uint8_t> bytes = ReadAll(file.Path);
    ASSERT_FALSE(bytes.empty());
    TLoadBench bench;
    const std::string name = CaseName(file);
    // Cuts come in ascending order, so the last load is the whole file: after
    // thousands of broken loads the reused player must give exactly the song
    // a fresh player gives.
    bool lastOk = false;
    for (const size_t cut : CutLengths(bytes.size()))
        lastOk = bench.Load(bytes.data(), cut, name + "-cut" + std::to_string(cut));

    TLoadBench fresh;
    const bool freshOk = fresh.Load(bytes.data(), bytes.size(), name);
    EXPECT_EQ(lastOk, freshOk);
    EXPECT_EQ(Fingerprint(bench.Loaded()), Fingerprint(fresh.Loaded()));
}

INSTANTIATE_TEST_SUITE_P(Corpus, TruncationSweep, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& testCase) { return CaseName(testCase.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TruncationSweep);

}  // namespace
}  // namespace zq::robustness
