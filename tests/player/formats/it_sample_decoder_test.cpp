// Unpacking of compressed IT sample data: exact round trips through the test
// encoder, and damaged data that must end in silence without leaving the data.
#include "player/formats/it_sample_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/formats/song.h"
#include "tests/support/it_writer.h"
#include "tests/support/module_bytes.h"

namespace zq {
namespace {

using test::EncodeItSample;
using test::ItEncodeStats;
using test::ModelFrame;
using test::TestWave;

// Fills the whole buffer before decoding, so a guard frame that no longer holds this value shows a
// write outside the requested range.
constexpr uint16_t Untouched = 0x1234;
constexpr size_t Guard = 16;

// Decodes into a buffer with guard frames on both sides that must stay untouched.
struct TDecoded {
    // The requested frames only, with the guards cut off, so index 0 is the first decoded frame.
    std::vector<uint16_t> Frames;
    TItDecodeResult Result;
    std::vector<TItBlockTrace> Trace;
    // Where the stream stands after decoding; the tests compare it with the data size to see how
    // much was consumed.
    int32_t EndPosition = 0;
    bool GuardsIntact = true;
};

TDecoded Decode(const std::vector<uint8_t>& data, uint32_t frameCount, bool is16Bit, bool isDelta) {
    TDatenStream stream;
    test::WriteTo(stream, data);
    // The decoder gets a pointer to index 16 and is told only frameCount, so it knows nothing of
    // the guards. Three frames make a buffer of 35, with the frames at 16 to 18.
    std::vector<uint16_t> buffer(frameCount + 2 * Guard, Untouched);
    TDecoded d;
    d.Result = DecodeItSample(stream, buffer.data() + Guard, frameCount, is16Bit, isDelta, &d.Trace);
    d.EndPosition = stream.GetPosition();
    // One pass checks both guards: i walks up from the front while size - 1 - i walks down from
    // the back. With 35 frames that covers 0 to 15 and 34 to 19.
    for (size_t i = 0; i < Guard; ++i)
        d.GuardsIntact = d.GuardsIntact && buffer[i] == Untouched && buffer[buffer.size() - 1 - i] == Untouched;
    d.Frames.assign(buffer.begin() + Guard, buffer.end() - Guard);
    return d;
}

// Turns a waveform into the frames the decoder should store, so that expected and decoded data
// compare in the same form.
std::vector<uint16_t> ModelFrames(const std::vector<int32_t>& wave, bool is16Bit) {
    std::vector<uint16_t> out;
    for (int32_t f : wave) out.push_back(ModelFrame(f, is16Bit));
    return out;
}

struct RoundTripCase {
    const char* Name;
    bool Is16Bit;
    bool IsDelta;
    size_t Frames;
    // The number of blocks the encoder must produce. A case meant to cross a block boundary proves
    // nothing if this comes out as 1.
    int Blocks;
};

class ItDecoderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ItDecoderRoundTrip, GivesTheEncodedWaveformBack) {
    const RoundTripCase& c = GetParam();
    const std::vector<int32_t> wave = TestWave(c.Frames, c.Is16Bit);
    ItEncodeStats stats;
    const std::vector<uint8_t> data = EncodeItSample(wave, c.Is16Bit, c.IsDelta, &stats);
    // The waveform must exercise every way the width can change.
    EXPECT_GT(stats.NarrowChanges, 0);
    EXPECT_GT(stats.MiddleChanges, 0);
    EXPECT_GT(stats.TopChanges, 0);
    // Stops here if the encoder split the data differently, as the trace checks below rely on the
    // same count.
    ASSERT_EQ(stats.Blocks, c.Blocks);

    const TDecoded d = Decode(data, static_cast<uint32_t>(c.Frames), c.Is16Bit, c.IsDelta);
    EXPECT_EQ(d.Frames, ModelFrames(wave, c.Is16Bit));
    EXPECT_EQ(d.Result.FramesDecoded, c.Frames);
    EXPECT_FALSE(d.Result.Damaged);
    EXPECT_TRUE(d.GuardsIntact);
    // All bytes must be consumed, including the padding bits of the last block.
    EXPECT_EQ(d.EndPosition, static_cast<int32_t>(data.size()));
    ASSERT_EQ(d.Trace.size(), static_cast<size_t>(c.Blocks));
    int32_t expectedOffset = 0;
    for (const TItBlockTrace& b : d.Trace) {
        EXPECT_EQ(b.Offset, expectedOffset);
        // The bits used, rounded up to whole bytes, must equal the stated count: 17 bits need 3
        // bytes. A decoder that stopped early or read too far would break this.
        EXPECT_EQ((b.BitsUsed + 7) / 8, b.ByteCount);
        EXPECT_FALSE(b.Damaged);
        // Each block is a two-byte count followed by that many bytes, so a block of 10 bytes at
        // offset 0 puts the next one at 12.
        expectedOffset += 2 + b.ByteCount;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ItDecoderRoundTrip,
    ::testing::Values(RoundTripCase{"Plain8", false, false, 3000, 1}, RoundTripCase{"Delta8", false, true, 3000, 1},
                      RoundTripCase{"Plain16", true, false, 3000, 1}, RoundTripCase{"Delta16", true, true, 3000, 1},
                      RoundTripCase{"Plain8AcrossBlocks", false, false, ItBlockFrames8 + 777, 2},
                      RoundTripCase{"Delta16AcrossBlocks", true, true, 2 * ItBlockFrames16 + 5, 3}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

// Short samples end their bit streams at every distance from the last whole
// eight bytes, where the reader goes from filling eight bytes at a time to
// filling byte by byte.
TEST(ItDecoder, ShortSamplesOfEveryLengthComeBackWhole) {
    for (const bool is16Bit : {false, true}) {
        for (size_t frames = 1; frames <= 48; ++frames) {
            const std::vector<int32_t> wave = TestWave(frames, is16Bit);
            const std::vector<uint8_t> data = EncodeItSample(wave, is16Bit, false);
            const TDecoded d = Decode(data, static_cast<uint32_t>(frames), is16Bit, false);
            const std::string what = std::to_string(frames) + (is16Bit ? " 16-bit frames" : " 8-bit frames");
            EXPECT_EQ(d.Frames, ModelFrames(wave, is16Bit)) << what;
            EXPECT_FALSE(d.Result.Damaged) << what;
            // Must hold before Trace[0] is read below.
            ASSERT_EQ(d.Trace.size(), 1u) << what;
            EXPECT_EQ((d.Trace[0].BitsUsed + 7) / 8, d.Trace[0].ByteCount) << what;
        }
    }
}

TEST(ItDecoder, StopsAtTheFrameCountAndLeavesTheStreamAfterTheLastBlock) {
    const std::vector<int32_t> first = TestWave(400, false);
    std::vector<uint8_t> data = EncodeItSample(first, false, false);
    // Taken before the second sample is appended, since data.size() then no longer marks the end
    // of the first.
    const auto firstSize = static_cast<int32_t>(data.size());
    const std::vector<uint8_t> second = EncodeItSample(TestWave(300, false), false, false);
    data.insert(data.end(), second.begin(), second.end());

    // Asks for the first sample's 400 frames only. The second sample's bytes follow directly, so
    // reading one block too many would move the end position past firstSize.
    const TDecoded d = Decode(data, 400, false, false);
    EXPECT_EQ(d.Frames, ModelFrames(first, false));
    EXPECT_EQ(d.EndPosition, firstSize);
}

TEST(ItDecoder, SumsTwiceForDeltaFlaggedSamples) {
    // Deltas 1, 1, 1: once summed 1, 2, 3; twice summed 1, 3, 6.
    const std::vector<int32_t> ramp{1, 2, 3};
    // Encoded without the delta flag, so the same bytes can be decoded both ways and only the
    // decoder's flag differs.
    const std::vector<uint8_t> data = EncodeItSample(ramp, false, false);
    EXPECT_EQ(Decode(data, 3, false, false).Frames, ModelFrames({1, 2, 3}, false));
    EXPECT_EQ(Decode(data, 3, false, true).Frames, ModelFrames({1, 3, 6}, false));
}

// One block written by hand: count, then the given (value, width) pairs LSB first.
std::vector<uint8_t> HandBlock(const std::vector<std::pair<uint32_t, uint32_t>>& fields) {
    std::vector<uint8_t> bits;
    uint64_t count = 0;
    for (const auto& [value, width] : fields)
        for (uint32_t i = 0; i < width; ++i, ++count) {
            // The bit count runs on across fields, so a field may start in the middle of a byte.
            // After a 9-bit value the next field begins at bit 1 of the second byte.
            if (count % 8 == 0) bits.push_back(0);
            if ((value >> i) & 1) bits.back() = static_cast<uint8_t>(bits.back() | (1u << (count % 8)));
        }
    // The count goes first, low byte first. The fields {5, 9}, {511, 9}, {0, 8} make 26 bits,
    // hence 4 bytes: 04 00 05 FE 03 00.
    std::vector<uint8_t> out{static_cast<uint8_t>(bits.size()), static_cast<uint8_t>(bits.size() >> 8)};
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

struct DamageCase {
    const char* Name;
    bool Is16Bit;
    std::vector<std::pair<uint32_t, uint32_t>> Fields;  // the damaged first block
    // In BitsRunOut8 three 9-bit values take 27 of the 32 bits in four bytes. The 5 bits left
    // cannot hold a fourth value, so the count is 3.
    uint32_t GoodFrames;                                // frames it gives before the damage
};

class ItDecoderDamage : public ::testing::TestWithParam<DamageCase> {};

// A damaged block gives its frames up to the damage and silence after; the
// next block, whose start is known from the byte count, still decodes.
TEST_P(ItDecoderDamage, SilencesTheRestOfTheBlockOnly) {
    const DamageCase& c = GetParam();
    const uint32_t blockFrames = c.Is16Bit ? ItBlockFrames16 : ItBlockFrames8;
    const std::vector<int32_t> tail = TestWave(50, c.Is16Bit);
    std::vector<uint8_t> data = HandBlock(c.Fields);
    const std::vector<uint8_t> next = EncodeItSample(tail, c.Is16Bit, false);
    data.insert(data.end(), next.begin(), next.end());

    // The frame count covers one full block plus the tail. The decoder must charge the damaged
    // block with all its frames, or the tail would land too early in the buffer.
    const TDecoded d = Decode(data, blockFrames + 50, c.Is16Bit, false);
    EXPECT_TRUE(d.Result.Damaged);
    EXPECT_TRUE(d.GuardsIntact);
    EXPECT_EQ(d.Result.FramesDecoded, c.GoodFrames + 50);
    // Both blocks must be in the trace before its entries are indexed.
    ASSERT_EQ(d.Trace.size(), 2u);
    EXPECT_TRUE(d.Trace[0].Damaged);
    EXPECT_EQ(d.Trace[0].FramesDecoded, c.GoodFrames);
    EXPECT_FALSE(d.Trace[1].Damaged);
    for (uint32_t i = c.GoodFrames; i < blockFrames; ++i) ASSERT_EQ(d.Frames[i], SilentFrame) << "frame " << i;
    // The tail begins at blockFrames however few good frames came before. It was encoded on its
    // own, so it matches only if the running sum starts again with the new block.
    const std::vector<uint16_t> decodedTail(d.Frames.begin() + blockFrames, d.Frames.end());
    EXPECT_EQ(decodedTail, ModelFrames(tail, c.Is16Bit));
}

// 8-bit: width 9 starts; 256 + k - 1 switches to width k. 16-bit: width 17; 65536 + k - 1.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ItDecoderDamage,
    ::testing::Values(DamageCase{"WidthZero8", false, {{5, 9}, {511, 9}, {0, 8}}, 1},
                      DamageCase{"WidthPastLimit8", false, {{5, 9}, {256 + 9, 9}, {0, 16}}, 1},
                      DamageCase{"WidthZero16", true, {{5, 17}, {65536 + 255, 17}, {0, 8}}, 1},
                      DamageCase{"WidthPastLimit16", true, {{5, 17}, {65536 + 17, 17}, {0, 24}}, 1},
                      DamageCase{"BitsRunOut8", false, {{1, 9}, {2, 9}, {3, 9}}, 3},
                      DamageCase{"BitsRunOutInWidthChange", false, {{1, 9}, {256 + 3, 9}, {8, 4}}, 1},
                      DamageCase{"EmptyBlock16", true, {}, 0}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST(ItDecoder, ABlockCountPastTheEndDecodesWhatIsThereAndSilencesTheRest) {
    const std::vector<int32_t> wave = TestWave(2000, true);
    std::vector<uint8_t> data = EncodeItSample(wave, true, false);
    // Cuts the data in half but leaves the byte count at the front, which now promises more than
    // is there.
    data.resize(data.size() / 2);

    const TDecoded d = Decode(data, 2000, true, false);
    EXPECT_TRUE(d.Result.Damaged);
    EXPECT_TRUE(d.GuardsIntact);
    ASSERT_EQ(d.Trace.size(), 1u);
    // The two count bytes are not part of the block's own data.
    EXPECT_EQ(d.Trace[0].BytesPresent, data.size() - 2);
    EXPECT_LE(d.Trace[0].BitsUsed, 8 * d.Trace[0].BytesPresent);
    // How many frames survive depends on the widths in use, so the number is taken from the
    // decoder. The bounds below keep the frame loop from passing on all silence or on a full
    // decode.
    const uint32_t good = d.Result.FramesDecoded;
    EXPECT_GT(good, 100u);
    EXPECT_LT(good, 2000u);
    const std::vector<uint16_t> expected = ModelFrames(wave, true);
    for (uint32_t i = 0; i < 2000; ++i) ASSERT_EQ(d.Frames[i], i < good ? expected[i] : SilentFrame) << "frame " << i;
    EXPECT_EQ(d.EndPosition, static_cast<int32_t>(data.size()));
}

TEST(ItDecoder, NoDataOrAHalfCountGivesSilence) {
    // The second input is a single byte, half of the two-byte count, so no block can start.
    for (const std::vector<uint8_t>& data : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x10}}) {
        const TDecoded d = Decode(data, 300, false, false);
        EXPECT_TRUE(d.Result.Damaged);
        EXPECT_EQ(d.Result.FramesDecoded, 0u);
        EXPECT_EQ(d.Frames, std::vector<uint16_t>(300, SilentFrame));
        EXPECT_TRUE(d.GuardsIntact);
    }
}

}  // namespace
}  // namespace zq
