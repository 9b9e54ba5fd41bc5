// Unpacking of compressed IT sample data.
//
// Every block starts afresh: the widest width (one bit more than the sample
// width, so any delta fits) and both running sums at 0. Values that fall in a
// small reserved range at each width are not deltas but switch the width; the
// three width ranges encode that switch differently.
#include "player/formats/it_sample_decoder.h"

#include <algorithm>

#include "player/formats/loader_io.h"
#include "player/formats/song.h"

namespace zq {
namespace {

// The constants of one sample width.
struct TWidthRules {
    uint32_t TopWidth;     // start width; a value at or above 1 << SampleBits switches the width
    uint32_t SampleBits;   // bits of one frame
    uint32_t ChangeBits;   // bits that follow the escape value at the narrow widths
    uint32_t ChangeRange;  // how many values at the middle widths are width changes
    uint32_t FullMask;     // all sample bits set
    uint32_t BlockFrames;
};

constexpr TWidthRules Rules8{9, 8, 3, 8, 0xFF, ItBlockFrames8};
constexpr TWidthRules Rules16{17, 16, 4, 16, 0xFFFF, ItBlockFrames16};

// The narrow widths escape with a single value; from this width on a range of values does.
constexpr uint32_t FirstRangeWidth = 7;
// Bits are taken least significant first. The buffer is filled eight bytes
// at a time where that many remain (a byte at a time, the reads were most of
// a compressed song's load); the bytes it only partly takes lie above the
// bits it counts, and the next fill puts the same bits there again.
class TBitReader {
public:
    TBitReader(const uint8_t* data, uint32_t size) : Data(data), Size(size) {}

    bool Read(uint32_t bits, uint32_t& value) {
        if (Have < bits) Fill();
        if (Have < bits) return false;
        value = static_cast<uint32_t>(Buffer & ((uint64_t{1} << bits) - 1));
        Buffer >>= bits;
        Have -= bits;
        Used += bits;
        return true;
    }

    uint64_t BitsUsed() const { return Used; }

private:
    // Called with fewer than 32 bits buffered.
    void Fill() {
        if (Size - Next >= 8) {
            uint64_t word = 0;
            for (uint32_t k = 0; k < 8; ++k) word |= static_cast<uint64_t>(Data[Next + k]) << (8 * k);
            Buffer |= word << Have;
            const uint32_t taken = (63 - Have) / 8;
            Next += taken;
            Have += 8 * taken;
            return;
        }
        while (Have <= 56 && Next < Size) {
            Buffer |= static_cast<uint64_t>(Data[Next++]) << Have;
            Have += 8;
        }
    }

    const uint8_t* Data;
    uint32_t Size;
    uint32_t Next = 0;
    uint64_t Buffer = 0;
    uint32_t Have = 0;
    uint64_t Used = 0;
};

// A switch to width k: widths do not repeat, so k at or above the current width
// means one more.
uint32_t NewWidth(uint32_t k, uint32_t width) { return k < width ? k : k + 1; }

// Decodes one block's frames into out[0 .. count - 1]; returns the frames
// decoded. One instance per width and summing, whose constants then stay in
// the instructions.
template <const TWidthRules& r, bool isDelta>
uint32_t DecodeBlock(const uint8_t* data, uint32_t size, uint16_t* out, uint32_t count, TItBlockTrace& trace) {
    TBitReader bits(data, size);
    uint32_t width = r.TopWidth;
    uint32_t sum1 = 0;
    uint32_t sum2 = 0;
    uint32_t done = 0;
    const uint32_t signBit = 1u << (r.SampleBits - 1);
    while (done < count) {
        // Width 0 would read nothing forever; wider than the top width is not a width.
        if (width == 0 || width > r.TopWidth) break;
        uint32_t v = 0;
        if (!bits.Read(width, v)) break;
        if (width < FirstRangeWidth) {
            if (v == 1u << (width - 1)) {
                uint32_t u = 0;
                if (!bits.Read(r.ChangeBits, u)) break;
                width = NewWidth(u + 1, width);
                continue;
            }
        } else if (width < r.TopWidth) {
            const uint32_t base = (r.FullMask >> (r.TopWidth - width)) - r.ChangeRange / 2;
            if (v > base && v <= base + r.ChangeRange) {
                width = NewWidth(v - base, width);
                continue;
            }
        } else if (v >= (1u << r.SampleBits)) {
            width = (v + 1) & 0xFF;
            continue;
        }
        // A delta: sign-extend the narrow widths; the wide ones carry all sample bits.
        uint32_t delta = v;
        if (width < r.SampleBits && (v & (1u << (width - 1))) != 0) delta = v | ~((1u << width) - 1);
        sum1 = (sum1 + delta) & r.FullMask;
        sum2 = (sum2 + sum1) & r.FullMask;
        const uint32_t value = isDelta ? sum2 : sum1;
        // Signed value + 0x8000, as uncompressed signed data are stored.
        out[done++] = r.SampleBits == 8 ? static_cast<uint16_t>(((value ^ signBit) & 0xFF) << 8)
                                        : static_cast<uint16_t>(value ^ signBit);
    }
    trace.BitsUsed = bits.BitsUsed();
    trace.FramesDecoded = done;
    trace.Damaged = done < count;
    return done;
}

}  // namespace

TItDecodeResult DecodeItSample(TDatenStream& stream, uint16_t* frames, uint32_t frameCount, bool is16Bit,
                               bool isDelta, std::vector<TItBlockTrace>* trace) {
    const TWidthRules& rules = is16Bit ? Rules16 : Rules8;
    TItDecodeResult result;
    std::vector<uint8_t> block;
    uint32_t done = 0;
    while (done < frameCount) {
        TItBlockTrace info;
        info.Offset = stream.GetPosition();
        info.Frames = std::min(frameCount - done, rules.BlockFrames);
        uint8_t head[2] = {};
        if (stream.Read(head, 2) < 2) break;
        info.ByteCount = io::Le16(head);
        block.resize(info.ByteCount);
        const int32_t got = info.ByteCount > 0 ? stream.Read(block.data(), info.ByteCount) : 0;
        info.BytesPresent = static_cast<uint32_t>(std::max(got, 0));
        const auto decode = is16Bit ? (isDelta ? DecodeBlock<Rules16, true> : DecodeBlock<Rules16, false>)
                                    : (isDelta ? DecodeBlock<Rules8, true> : DecodeBlock<Rules8, false>);
        const uint32_t decoded = decode(block.data(), info.BytesPresent, frames + done, info.Frames, info);
        std::fill(frames + done + decoded, frames + done + info.Frames, SilentFrame);
        result.FramesDecoded += decoded;
        if (info.Damaged) result.Damaged = true;
        done += info.Frames;
        if (trace != nullptr) trace->push_back(info);
    }
    if (done < frameCount) {
        std::fill(frames + done, frames + frameCount, SilentFrame);
        result.Damaged = true;
    }
    return result;
}

}  // namespace zq
