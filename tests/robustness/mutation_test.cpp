// Seeded mutations of every corpus file must load (or fail) cleanly: single
// bit flips, random byte values, and extreme values written over the counts,
// lengths and offsets that each format's headers hold. The seed comes from the
// file name, so every run tries the same copies.
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "player/formats/loader_io.h"
#include "tests/robustness/robustness_support.h"

namespace zq::robustness {
namespace {

// splitmix64: small, and the same sequence on every standard library.
class TSeededRandom {
public:
    explicit TSeededRandom(uint64_t seed) : State(seed) {}
    uint64_t Next() {
        uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }

private:
    uint64_t State;
};

uint64_t SeedFor(const std::string& name) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
    for (const char c : name) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    return h;
}

constexpr int BitFlips = 24;
constexpr int RandomBytes = 24;
constexpr int RandomRuns = 8;
constexpr size_t HotRegion = 4096;  // headers and tables sit near the start

// Values that a reader takes as huge, zero, negative or just past a table,
// written over 4 bytes (the byte order makes each of them a different
// extreme for 16- and 32-bit, little- and big-endian fields).
constexpr std::array<std::array<uint8_t, 4>, 6> ExtremeValues = {{
    {0xFF, 0xFF, 0xFF, 0xFF},
    {0x00, 0x00, 0x00, 0x00},
    {0xFF, 0xFF, 0xFF, 0x7F},
    {0x00, 0x00, 0x00, 0x80},
    {0x01, 0x01, 0x00, 0x00},
    {0x00, 0x00, 0x01, 0x00},
}};

void AddIfInside(std::vector<size_t>& offsets, uint64_t offset, size_t size) {
    if (offset < size) offsets.push_back(static_cast<size_t>(offset));
}

uint32_t Le16At(const std::vector<uint8_t>& b, size_t at) { return at + 2 <= b.size() ? io::Le16(&b[at]) : 0; }
uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) { return at + 4 <= b.size() ? io::Le32(&b[at]) : 0; }

// Offsets of the fields a loader takes counts, sizes and positions from: the
// song header, and (found through the file's own tables) the first pattern,
// instrument and sample headers.
std::vector<size_t> HeaderOffsets(const std::string& folder, const std::vector<uint8_t>& b) {
    std::vector<size_t> at;
    const size_t size = b.size();
    if (folder == "mod") {
        // Song length, order list, tag, and the first sample headers' length and loop words.
        for (const uint64_t o : {950u, 951u, 952u, 1078u, 1080u}) AddIfInside(at, o, size);
        for (uint64_t k = 0; k < 3; ++k)
            for (const uint64_t field : {22u, 26u, 28u}) AddIfInside(at, 20 + k * 30 + field, size);
    } else if (folder == "xm") {
        for (const uint64_t o : {60u, 64u, 68u, 70u, 72u, 80u}) AddIfInside(at, o, size);
        // Walk the pattern headers (9 bytes each, after the 276-byte song
        // header at 60) to the first instrument header.
        uint64_t pos = 336;
        AddIfInside(at, pos + 5, size);  // rows
        AddIfInside(at, pos + 7, size);  // packed size
        const uint32_t patterns = Le16At(b, 70);
        for (uint32_t p = 0; p < patterns && pos + 9 <= size; ++p)
            pos += 9 + Le16At(b, static_cast<size_t>(pos + 7));
        for (const uint64_t field : {0u, 27u, 29u, 29u + 196u}) AddIfInside(at, pos + field, size);
        // First sample header after the instrument header.
        const uint64_t sample = pos + Le32At(b, static_cast<size_t>(std::min<uint64_t>(pos, size)));
        for (const uint64_t field : {0u, 4u, 8u, 14u}) AddIfInside(at, sample + field, size);
    } else if (folder == "s3m") {
        for (const uint64_t o : {32u, 34u, 36u, 64u, 96u}) AddIfInside(at, o, size);
        const uint64_t pointers = 0x60 + Le16At(b, 32);
        const uint32_t instruments = Le16At(b, 34);
        AddIfInside(at, pointers, size);
        AddIfInside(at, pointers + 2ull * instruments, size);
        const uint64_t sample = 16ull * Le16At(b, static_cast<size_t>(pointers));
        for (const uint64_t field : {14u, 16u, 20u, 24u, 31u}) AddIfInside(at, sample + field, size);
        const uint64_t pattern = 16ull * Le16At(b, static_cast<size_t>(pointers + 2ull * instruments));
        AddIfInside(at, pattern, size);
        AddIfInside(at, pattern + 2, size);
    } else if (folder == "it") {
        for (const uint64_t o : {0x20u, 0x22u, 0x24u, 0x26u, 0x28u, 0x2Cu}) AddIfInside(at, o, size);
        const uint64_t tables = 0xC0 + Le16At(b, 0x20);
        const uint32_t instruments = Le16At(b, 0x22);
        const uint32_t samples = Le16At(b, 0x24);
        const uint64_t sampleTable = tables + 4ull * instruments;
        const uint64_t patternTable = sampleTable + 4ull * samples;
        for (const uint64_t o : {tables, sampleTable, patternTable}) AddIfInside(at, o, size);
        if (instruments > 0) {
            const uint64_t ins = Le32At(b, static_cast<size_t>(tables));
            for (const uint64_t field : {0x1Eu, 0x130u, 0x131u, 0x132u}) AddIfInside(at, ins + field, size);
        }
        const uint64_t sample = Le32At(b, static_cast<size_t>(sampleTable));
        for (const uint64_t field : {0x12u, 0x2Eu, 0x30u, 0x34u, 0x38u, 0x48u}) AddIfInside(at, sample + field, size);
        const uint64_t pattern = Le32At(b, static_cast<size_t>(patternTable));
        AddIfInside(at, pattern, size);
        AddIfInside(at, pattern + 2, size);
    } else if (folder == "vatm") {
        for (const uint64_t o : {259u, 263u, 265u, 267u, 274u, 277u}) AddIfInside(at, o, size);
    }
    return at;
}

size_t HotOffset(TSeededRandom& random, size_t size) {
    // Two in three land among the headers, the rest anywhere.
    return random.Below(3) < 2 ? random.Below(std::min(size, HotRegion)) : random.Below(size);
}

class ByteMutations : public ::testing::TestWithParam<TCorpusFile> {};

TEST_P(ByteMutations, EveryMutantLoadsCleanly) {
    const TCorpusFile& file = GetParam();
    const std::vector<uint8_t> original = ReadAll(file.Path);
    ASSERT_FALSE(original.empty());
    const std::string name = CaseName(file);
    TSeededRandom random(SeedFor(name));
    TLoadBench bench;
    std::vector<uint8_t> copy;
    int mutant = 0;
    auto load = [&](const char* kind) {
        bench.Load(copy.data(), copy.size(), name + "-" + kind + std::to_string(mutant++));
    };

    for (int i = 0; i < BitFlips; ++i) {
        copy = original;
        copy[HotOffset(random, copy.size())] ^= static_cast<uint8_t>(1u << random.Below(8));
        load("flip");
    }
    for (int i = 0; i < RandomBytes; ++i) {
        copy = original;
        copy[HotOffset(random, copy.size())] = static_cast<uint8_t>(random.Next());
        load("byte");
    }
    for (int i = 0; i < RandomRuns; ++i) {
        copy = original;
        const size_t start = HotOffset(random, copy.size());
        const size_t end = std::min(copy.size(), start + 2 + random.Below(15));
        for (size_t j = start; j < end; ++j) copy[j] = static_cast<uint8_t>(random.Next());
        load("run");
    }
    const std::vector<size_t> fields = HeaderOffsets(file.Folder, original);
    EXPECT_FALSE(fields.empty() && file.Folder != "vatm") << "no header fields found to overwrite";
    for (const size_t at : fields) {
        for (const auto& value : ExtremeValues) {
            copy = original;
            for (size_t j = 0; j < value.size() && at + j < copy.size(); ++j) copy[at + j] = value[j];
            load("field");
        }
    }
    RecordProperty("mutants", mutant);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ByteMutations, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& testCase) { return CaseName(testCase.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ByteMutations);

}  // namespace
}  // namespace zq::robustness
