// The loaders' pattern byte reader: chunks, limits and the end of the data.
#include "player/formats/pattern_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/module_bytes.h"

namespace zq {
namespace {

std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

TEST(PatternReader, ReadsEveryByteAcrossChunksThenReportsTheEnd) {
    const std::vector<uint8_t> bytes = Counting(10000);  // more than two chunks
    TDatenStream s;
    test::WriteTo(s, bytes);
    s.Seek(3);
    TPatternReader in(s);
    uint8_t b = 0;
    for (size_t i = 3; i < bytes.size(); ++i) {
        ASSERT_TRUE(in.Next(b)) << i;
        ASSERT_EQ(b, bytes[i]) << i;
    }
    EXPECT_FALSE(in.Next(b));
    EXPECT_EQ(in.Byte(), 0);  // missing bytes read as 0
    EXPECT_EQ(in.Word(), 0);
}

TEST(PatternReader, StopsAtItsLimitAndSkipsToIt) {
    struct Case {
        size_t size;
        uint32_t limit;
        uint32_t read;
        int32_t endPosition;
    };
    const Case cases[] = {
        {100, 10, 4, 12},      // stops short of the limit: the rest is passed over
        {100, 10, 20, 12},     // reads past the limit as zeros
        {100, 500, 4, 100},    // a limit beyond the data ends at the stream's end
        {9000, 5000, 4500, 5002},  // a limit across a chunk boundary
        {100, 0, 1, 2},        // nothing to read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const std::vector<uint8_t> bytes = Counting(c.size);
        TDatenStream s;
        test::WriteTo(s, bytes);
        s.Seek(2);
        TPatternReader in(s, c.limit);
        for (uint32_t i = 0; i < c.read; ++i) {
            const size_t at = 2 + i;
            const bool inside = i < c.limit && at < bytes.size();
            EXPECT_EQ(in.Byte(), inside ? bytes[at] : 0) << i;
        }
        in.SkipRest();
        EXPECT_EQ(s.GetPosition(), c.endPosition);
    }
}

TEST(PatternReader, WordsAreLittleEndian) {
    TDatenStream s;
    test::WriteTo(s, std::vector<uint8_t>{0x34, 0x12, 0xFF});
    TPatternReader in(s);
    EXPECT_EQ(in.Word(), 0x1234);
    EXPECT_EQ(in.Word(), 0x00FF);  // a word cut short by the end
}

}  // namespace
}  // namespace zq
