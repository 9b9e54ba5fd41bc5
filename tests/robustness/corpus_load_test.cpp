// Every real module of the corpus is recognised as the format it is in (the
// format of its folder) and loads.
#include <gtest/gtest.h>

#include "player/load_driver.h"
#include "tests/robustness/robustness_support.h"
#include "tests/support/module_bytes.h"

namespace zq::robustness {
namespace {

TEST(Corpus, IsThere) {
    ASSERT_FALSE(CorpusFiles().empty()) << "no module files under " << ZQ_CORPUS_DIR;
}

class CorpusLoad : public ::testing::TestWithParam<TCorpusFile> {};

TEST_P(CorpusLoad, IsDetectedAsItsFolderAndLoads) {
    const TCorpusFile& file = GetParam();
    uint8_t expected = 0;
    ASSERT_TRUE(ExpectedModuleType(file, expected));
    const std::vector<uint8_t> bytes = ReadAll(file.Path);
    ASSERT_FALSE(bytes.empty());

    TDatenStream stream;
    test::WriteTo(stream, bytes);
    EXPECT_EQ(DetectFormat(stream), expected);

    TLoadBench bench;
    EXPECT_TRUE(bench.Load(bytes.data(), bytes.size(), CaseName(file)));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusLoad, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& testCase) { return CaseName(testCase.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusLoad);

}  // namespace
}  // namespace zq::robustness
