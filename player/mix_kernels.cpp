// The block kernels: one frame at a time (the reference every level must
// equal), SSE2 (every x86-64 processor) and AVX2 (compiled for that target
// alone and only called where the processor has it, so the rest of the build
// keeps its flags).
//
// The sinc kernel's float sums must come out exactly as the frame-at-a-time
// kernel takes them: the products, then pair[k] = p[k] + p[k + 4], then
// (pair0 + pair2) + (pair1 + pair3). The vector versions keep that order by
// arranging the lanes rather than the sums, and use no fused multiply-add,
// whose single rounding would change the values. A table row per frame
// bounds the cubic and sinc kernels more than the width of their lanes.
#include "player/mix_kernels.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define ZQ_SSE2_KERNELS 1
#elif defined(__wasm_simd128__) && defined(__SSE2__)
// WebAssembly's 128-bit vectors take the SSE2 kernels as they stand: the
// compiler maps each intrinsic to SIMD128 with the same lane results.
#include <emmintrin.h>
#include <wasm_simd128.h>
#define ZQ_SSE2_KERNELS 1
#endif

namespace zq {

namespace {

constexpr uint32_t FractionMask = (1u << PositionFractionBits) - 1;

// A voice's frames addressed from the position alone: the address of frame
// 0 with the offset taken in once (in address arithmetic, as frame 0 may lie
// outside the store), so that a frame costs a shift and the load. Added per
// frame, the offset and the sign extension it needs were two of the seven
// or so integer operations of the frame-by-frame loops, which those
// operations bound.
class TFrameBase {
public:
    TFrameBase(const uint16_t* data, int32_t offset)
        : base_(reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(intptr_t{offset} * intptr_t{sizeof(uint16_t)})) {}
    const uint16_t* At(uint32_t pos) const {
        return reinterpret_cast<const uint16_t*>(base_ + uintptr_t{pos >> PositionFractionBits} * sizeof(uint16_t));
    }

private:
    uintptr_t base_;
};

template <TInterpolation Mode>
uint32_t FrameByFrame(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count,
                      const TKernelTables& tables, int32_t* out) {
    const TFrameBase frames(data, offset);
    for (uint32_t i = 0; i < count; ++i) {
        pos += step;
        out[i] = Interpolate<Mode>(frames.At(pos), pos & FractionMask, tables);
    }
    return pos;
}

// A value as the straight loops weigh it: the nearest frame made signed in
// 64 bits at once, which spares its sign extension before the product.
template <TInterpolation Mode>
inline int64_t StraightValue(const TFrameBase& frames, uint32_t pos, const TKernelTables& tables) {
    if constexpr (Mode == TInterpolation::Nearest)
        return int64_t{*frames.At(pos)} - StoredZero;
    else
        return Interpolate<Mode>(frames.At(pos), pos & FractionMask, tables);
}

void AccumulateFrameByFrame(uint64_t* sums, const int32_t* values, int64_t volume, uint32_t count) {
    // Products in unsigned arithmetic: they wrap modulo 2^64, as the sums do,
    // where a volume wider than 32 bits would overflow a signed product.
    const auto v = static_cast<uint64_t>(volume);
    for (uint32_t i = 0; i < count; ++i) sums[i] += v * static_cast<uint64_t>(static_cast<int64_t>(values[i]));
}

// One pass per frame: read, weigh, add.
template <TInterpolation Mode>
uint32_t StraightFrameByFrame(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count,
                              const TKernelTables& tables, uint64_t* first, int64_t firstVolume, uint64_t* second,
                              int64_t secondVolume, int32_t& last) {
    // Products in unsigned arithmetic, wrapping as the sums do.
    const TFrameBase frames(data, offset);
    const auto l = static_cast<uint64_t>(firstVolume);
    const auto r = static_cast<uint64_t>(secondVolume);
    int64_t v = 0;
    if (second == nullptr) {
        for (uint32_t i = 0; i < count; ++i) {
            pos += step;
            v = StraightValue<Mode>(frames, pos, tables);
            first[i] += l * static_cast<uint64_t>(v);
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            pos += step;
            v = StraightValue<Mode>(frames, pos, tables);
            first[i] += l * static_cast<uint64_t>(v);
            second[i] += r * static_cast<uint64_t>(v);
        }
    }
    last = static_cast<int32_t>(v);
    return pos;
}

// Both sides' products of the same values in one pass.
using TAccumulateBoth = void (*)(uint64_t* first, uint64_t* second, const int32_t* values, int64_t firstVolume,
                                 int64_t secondVolume, uint32_t count);

// A block of values out of a vector kernel, then their products.
template <TBlockKernel Kernel, TAccumulate Add, TAccumulateBoth AddBoth>
uint32_t StraightByBlocks(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count,
                          const TKernelTables& tables, uint64_t* first, int64_t firstVolume, uint64_t* second,
                          int64_t secondVolume, int32_t& last) {
    std::array<int32_t, KernelBlockFrames> values;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, KernelBlockFrames);
        pos = Kernel(data, offset, pos, step, n, tables, values.data());
        if (second == nullptr)
            Add(first + done, values.data(), firstVolume, n);
        else
            AddBoth(first + done, second + done, values.data(), firstVolume, secondVolume, n);
        last = values[n - 1];
        done += n;
    }
    return pos;
}

uint32_t NoConvert(const uint64_t*, const uint64_t*, const uint64_t*, uint32_t, int, uint8_t*, int32_t&) { return 0; }
uint32_t NoConvertDivided(const uint64_t*, const uint64_t*, const uint64_t*, uint32_t, double, uint8_t*, int32_t&) {
    return 0;
}

constexpr TMixKernels ScalarKernels{FrameByFrame<TInterpolation::Nearest>, FrameByFrame<TInterpolation::Nearest>,
                                    FrameByFrame<TInterpolation::Linear>,
                                    FrameByFrame<TInterpolation::Cubic>, FrameByFrame<TInterpolation::Sinc>,
                                    AccumulateFrameByFrame, NoConvert, NoConvertDivided,
                                    StraightFrameByFrame<TInterpolation::Nearest>,
                                    StraightFrameByFrame<TInterpolation::Nearest>,
                                    StraightFrameByFrame<TInterpolation::Linear>,
                                    StraightFrameByFrame<TInterpolation::Cubic>,
                                    StraightFrameByFrame<TInterpolation::Sinc>};

#if defined(ZQ_SSE2_KERNELS)

// The float that, added and taken away again, rounds a small float to the
// nearest integer (ties to even), as NearestSmall does.
constexpr float RoundingShifter = 12582912.0f;  // 1.5 × 2^23

// ------------------------------------------------------------------- SSE2

// Floats that hold whole numbers well inside the 32-bit range, as integers.
// The web build maps the SSE2 conversion to a loop over the lanes (x86 and
// WebAssembly disagree on floats out of range, which never come here); its
// own saturating conversion gives the same values in one instruction.
inline __m128i WholeFloatsToInt(__m128 x) {
#if defined(__wasm_simd128__)
    return static_cast<__m128i>(wasm_i32x4_trunc_sat_f32x4(static_cast<v128_t>(x)));
#else
    return _mm_cvttps_epi32(x);
#endif
}

// The sinc kernels read a block's frames as floats from a span converted
// once per block: at a step of about a frame, every frame is a tap of eight
// output frames, and converting it for each of them was a third of the
// kernel's work. A voice faster than this many frames a step goes frame by
// frame (its span would outgrow the stack).
constexpr uint32_t SpanFramesPerStep = 8;
constexpr uint32_t SpanCapacity = KernelBlockFrames * SpanFramesPerStep + WindowFrames;

struct TFloatSpan {
    alignas(32) std::array<float, SpanCapacity> Frames;
};

// A block's walk over its span: the position in 64 bits with the fraction
// five bits up, so that a frame's window and its weights' row (32 bytes)
// are each one or two operations away; the frame-by-frame kernel's shifts,
// masks and sign extensions were half of the vector kernels' instructions.
struct TSpanWalk {
    uintptr_t Window;  // the address of the window of frame 0
    uintptr_t Rows;    // the address of the table
    uint64_t Pos;
    uint64_t Step;  // the step, the two's complement of the backward one's size in 64 bits
};

constexpr int WalkShift = 5;
constexpr uint64_t WalkRowMask = uint64_t{FractionMask} << WalkShift;
constexpr int WalkFrameShift = PositionFractionBits + WalkShift;

inline const float* WalkWindow(const TSpanWalk& w, uint64_t pos) {
    return reinterpret_cast<const float*>(w.Window + (pos >> WalkFrameShift) * sizeof(float));
}
inline const float* WalkRow(const TSpanWalk& w, uint64_t pos) {
    return reinterpret_cast<const float*>(w.Rows + (pos & WalkRowMask));
}

using TConvertFrames = void (*)(const uint16_t* from, uint32_t count, float* to);

inline void ConvertFramesOneByOne(const uint16_t* from, uint32_t count, float* to) {
    for (uint32_t j = 0; j < count; ++j) to[j] = static_cast<float>(from[j] - StoredZero);
}

// The frames that `count` frames from `pos` read, into span, and the walk
// over them (false when the voice is too fast for a span, or its positions
// wrap around within the block).
template <TConvertFrames Convert>
bool FillSpan(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count, const TSincTable& table,
              TFloatSpan& span, TSpanWalk& walk) {
    const uint32_t limit = SpanFramesPerStep << PositionFractionBits;
    const bool forward = step <= limit;
    if (!forward && 0u - step > limit) return false;
    const int64_t signedStep = forward ? int64_t{step} : -int64_t{0u - step};
    const int64_t end = int64_t{pos} + signedStep * count;
    if (end < 0 || end > int64_t{UINT32_MAX}) return false;
    const int32_t first = static_cast<int32_t>((pos + step) >> PositionFractionBits) + offset;
    const int32_t last = static_cast<int32_t>((pos + count * step) >> PositionFractionBits) + offset;
    const int32_t low = std::min(first, last);
    Convert(data + (low - MaxTapsBefore), static_cast<uint32_t>(std::max(first, last) - low) + WindowFrames,
            span.Frames.data());
    // Frame (pos >> 12) + offset has its window at Frames[that - low].
    walk.Window = reinterpret_cast<uintptr_t>(span.Frames.data()) +
                  static_cast<uintptr_t>(static_cast<intptr_t>(offset - low) * static_cast<intptr_t>(sizeof(float)));
    walk.Rows = reinterpret_cast<uintptr_t>(table.data());
    walk.Pos = uint64_t{pos} << WalkShift;
    walk.Step = static_cast<uint64_t>(signedStep) << WalkShift;
    return true;
}

// Splits a call into blocks that fit a span; fast voices go frame by frame.
template <TConvertFrames Convert, void (*Block)(const TSpanWalk&, uint32_t, int32_t*)>
uint32_t SincBySpans(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count,
                     const TKernelTables& tables, int32_t* out) {
    TFloatSpan span;
    TSpanWalk walk;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, KernelBlockFrames);
        if (FillSpan<Convert>(data, offset, pos, step, n, *tables.Sinc, span, walk)) {
            Block(walk, n, out + done);
            pos += n * step;
        } else {
            pos = FrameByFrame<TInterpolation::Sinc>(data, offset, pos, step, n, tables, out + done);
        }
        done += n;
    }
    return pos;
}

// The same sum as the frame-by-frame kernel, for a block's last frames.
inline int32_t SincOfWindow(const float* w, const float* c) {
    std::array<float, SincTaps / 2> pair;
    for (size_t k = 0; k < pair.size(); ++k) pair[k] = c[k] * w[k] + c[k + pair.size()] * w[k + pair.size()];
    return NearestSmall((pair[0] + pair[2]) + (pair[1] + pair[3]));
}

void ConvertFramesSse2(const uint16_t* from, uint32_t count, float* to) {
    uint32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j)),
                                        _mm_set1_epi16(static_cast<int16_t>(-StoredZero)));
        _mm_store_ps(to + j, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16)));
        _mm_store_ps(to + j + 4, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16)));
    }
    ConvertFramesOneByOne(from + j, count - j, to + j);
}

// pair[0..3] of one frame.
inline __m128 SincPairs(const float* w, const float* c) {
    return _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(c), _mm_loadu_ps(w)), _mm_mul_ps(_mm_loadu_ps(c + 4), _mm_loadu_ps(w + 4)));
}

// [a.(pair0 + pair2) a.(pair1 + pair3) b.(...) b.(...)] out of the pairs of frames a and b.
inline __m128 HalfSums(__m128 a, __m128 b) {
    return _mm_add_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2)));
}

// The walk comes by reference and is copied here: passed by value, its
// fields were stored one by one and read back two at a time, which the
// processor cannot forward and waits for.
// Four frames at a time; inlined into the AVX2 level too.
__attribute__((always_inline)) inline void SincBlockBy4(const TSpanWalk& from, uint32_t count, int32_t* out) {
    TSpanWalk walk = from;
    const __m128 shifter = _mm_set1_ps(RoundingShifter);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 p[4];
        for (__m128& q : p) {
            walk.Pos += walk.Step;
            q = SincPairs(WalkWindow(walk, walk.Pos), WalkRow(walk, walk.Pos));
        }
        const __m128 ab = HalfSums(p[0], p[1]);
        const __m128 cd = HalfSums(p[2], p[3]);
        const __m128 sum = _mm_add_ps(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)),
                                      _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128 rounded = _mm_sub_ps(_mm_add_ps(sum, shifter), shifter);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), WholeFloatsToInt(rounded));
    }
    for (; i < count; ++i) {
        walk.Pos += walk.Step;
        out[i] = SincOfWindow(WalkWindow(walk, walk.Pos), WalkRow(walk, walk.Pos));
    }
}

void SincBlockSse2(const TSpanWalk& from, uint32_t count, int32_t* out) { SincBlockBy4(from, count, out); }

constexpr auto SincSse2 = SincBySpans<ConvertFramesSse2, SincBlockSse2>;

// The cubic's two pair sums (taps 0+1 and 2+3) of two frames, in four lanes.
// Eight bytes at a, then eight at b: the second read goes straight into the
// upper half (one instruction fewer than two reads and an unpack).
inline __m128i TwoHalves(const void* a, const void* b) {
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(static_cast<const __m128i*>(a))),
                                         static_cast<const double*>(b)));
}

inline __m128i CubicPairs(const uint16_t* a, const uint16_t* b, const TCubicTable& table, uint32_t fa, uint32_t fb) {
    const __m128i frames = TwoHalves(a - 1, b - 1);
    const __m128i weights = TwoHalves(table[fa].data(), table[fb].data());
    return _mm_madd_epi16(_mm_xor_si128(frames, _mm_set1_epi16(static_cast<int16_t>(-StoredZero))), weights);
}

// The values of the next four frames; pos moves past them.
__attribute__((always_inline)) inline __m128i CubicFour(const TFrameBase& frames, const TCubicTable& table,
                                                        uint32_t& pos, uint32_t step) {
    const uint32_t p0 = pos + step;
    const uint32_t p1 = p0 + step;
    const uint32_t p2 = p1 + step;
    const uint32_t p3 = p2 + step;
    pos = p3;
    const __m128 m01 =
        _mm_castsi128_ps(CubicPairs(frames.At(p0), frames.At(p1), table, p0 & FractionMask, p1 & FractionMask));
    const __m128 m23 =
        _mm_castsi128_ps(CubicPairs(frames.At(p2), frames.At(p3), table, p2 & FractionMask, p3 & FractionMask));
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(even, odd), _mm_set1_epi32(1 << (CubicScaleBits - 1)));
    return _mm_srai_epi32(sum, CubicScaleBits);
}

// The kernels below make four values at a time through a producer: a small
// object whose Next gives the values of the four frames after pos and moves
// pos past them. The block kernels store them; the straight ones weigh them
// where they are, without a block on the stack between the two.
struct TCubicFours {
    static constexpr TInterpolation Mode = TInterpolation::Cubic;
    TFrameBase Frames;
    const TCubicTable& Table;
    uint32_t Step;
    TCubicFours(const uint16_t* data, int32_t offset, uint32_t step, const TKernelTables& tables)
        : Frames(data, offset), Table(*tables.Cubic), Step(step) {}
    __attribute__((always_inline)) __m128i Next(uint32_t& pos) const { return CubicFour(Frames, Table, pos, Step); }
};

// Inlined into the AVX2 level too, where the cubic's 128-bit lanes beat a
// 256-bit version (whose lanes took more assembling than they saved).
template <class Values>
__attribute__((always_inline)) inline uint32_t By4(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step,
                                                   uint32_t count, const TKernelTables& tables, int32_t* out) {
    const Values values(data, offset, step, tables);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), values.Next(pos));
    return FrameByFrame<Values::Mode>(data, offset, pos, step, count - i, tables, out + i);
}

template <class Values>
uint32_t By4Sse2(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count,
                 const TKernelTables& tables, int32_t* out) {
    return By4<Values>(data, offset, pos, step, count, tables, out);
}

// sums[0..4) += volume × values for one volume, two frames to a multiply.
// WebAssembly multiplies signed 32-bit lanes into 64 bits itself. SSE2 only
// unsigned ones: the unsigned 32 × 32-bit product of the value moved up by
// 2^31 (its top bit flipped), less 2^31 × volume, is the signed product
// modulo 2^64 for any value and a volume within 0 .. 2^32 - 1 (every real
// one). Other volumes go frame by frame.
class TWeighFours {
public:
    static bool Takes(int64_t volume) {
#if defined(__wasm_simd128__)
        return volume == static_cast<int32_t>(volume);
#else
        return volume >= 0 && volume <= int64_t{UINT32_MAX};
#endif
    }
    explicit TWeighFours(int64_t volume)
        : volume_(_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(volume))))
#if !defined(__wasm_simd128__)
          ,
          lift_(_mm_set1_epi64x(static_cast<int64_t>(uint64_t{static_cast<uint32_t>(volume)} << 31)))
#endif
    {
    }
    void AddTo(uint64_t* sums, __m128i values) const {
        __m128i* s = reinterpret_cast<__m128i*>(sums);
#if defined(__wasm_simd128__)
        const auto v = static_cast<v128_t>(values);
        const auto w = static_cast<v128_t>(volume_);
        _mm_storeu_si128(s, _mm_add_epi64(_mm_loadu_si128(s), static_cast<__m128i>(wasm_i64x2_extmul_low_i32x4(v, w))));
        _mm_storeu_si128(s + 1,
                         _mm_add_epi64(_mm_loadu_si128(s + 1), static_cast<__m128i>(wasm_i64x2_extmul_high_i32x4(v, w))));
#else
        const __m128i x = _mm_xor_si128(values, _mm_set1_epi32(INT32_MIN));
        const __m128i even = _mm_sub_epi64(_mm_mul_epu32(x, volume_), lift_);  // frames 0 and 2
        const __m128i odd = _mm_sub_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), volume_), lift_);
        _mm_storeu_si128(s, _mm_add_epi64(_mm_loadu_si128(s), _mm_unpacklo_epi64(even, odd)));
        _mm_storeu_si128(s + 1, _mm_add_epi64(_mm_loadu_si128(s + 1), _mm_unpackhi_epi64(even, odd)));
#endif
    }

private:
    __m128i volume_;
#if !defined(__wasm_simd128__)
    __m128i lift_;
#endif
};

void AccumulateSse2(uint64_t* sums, const int32_t* values, int64_t volume, uint32_t count) {
    uint32_t i = 0;
    if (TWeighFours::Takes(volume)) {
        const TWeighFours v(volume);
        for (; i + 4 <= count; i += 4) v.AddTo(sums + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)));
    }
    AccumulateFrameByFrame(sums + i, values + i, volume, count - i);
}

void AccumulateBothSse2(uint64_t* first, uint64_t* second, const int32_t* values, int64_t firstVolume,
                        int64_t secondVolume, uint32_t count) {
    uint32_t i = 0;
    if (TWeighFours::Takes(firstVolume) && TWeighFours::Takes(secondVolume)) {
        const TWeighFours l(firstVolume);
        const TWeighFours r(secondVolume);
        for (; i + 4 <= count; i += 4) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
            l.AddTo(first + i, x);
            r.AddTo(second + i, x);
        }
    }
    AccumulateFrameByFrame(first + i, values + i, firstVolume, count - i);
    AccumulateFrameByFrame(second + i, values + i, secondVolume, count - i);
}

// The 32-bit words at four positions (a frame and the one after it), read
// one by one, and the positions themselves.
inline void WordsAt(const TFrameBase& frames, uint32_t& pos, uint32_t step, __m128i& words, __m128i& positions) {
    std::array<uint32_t, 4> p;
    std::array<int32_t, 4> w;
    for (size_t k = 0; k < 4; ++k) {
        pos += step;
        p[k] = pos;
        std::memcpy(&w[k], frames.At(pos), sizeof w[k]);
    }
    words = _mm_setr_epi32(w[0], w[1], w[2], w[3]);
    positions = _mm_setr_epi32(static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]), static_cast<int32_t>(p[2]),
                               static_cast<int32_t>(p[3]));
}

struct TNearestFours {
    static constexpr TInterpolation Mode = TInterpolation::Nearest;
    TFrameBase Frames;
    uint32_t Step;
    TNearestFours(const uint16_t* data, int32_t offset, uint32_t step, const TKernelTables&)
        : Frames(data, offset), Step(step) {}
    __m128i Next(uint32_t& pos) const {
        __m128i words;
        __m128i positions;
        WordsAt(Frames, pos, Step, words, positions);
        return _mm_sub_epi32(_mm_and_si128(words, _mm_set1_epi32(0xFFFF)), _mm_set1_epi32(StoredZero));
    }
};

// (s1 - s0) × fraction in one multiply-add of the 16-bit pair (s0, s1) with
// (-fraction, fraction): every product and their sum fit in 32 bits.
struct TLinearFours {
    static constexpr TInterpolation Mode = TInterpolation::Linear;
    TFrameBase Frames;
    uint32_t Step;
    TLinearFours(const uint16_t* data, int32_t offset, uint32_t step, const TKernelTables&)
        : Frames(data, offset), Step(step) {}
    __m128i Next(uint32_t& pos) const {
        __m128i words;
        __m128i positions;
        WordsAt(Frames, pos, Step, words, positions);
        const __m128i pairs = _mm_xor_si128(words, _mm_set1_epi16(static_cast<int16_t>(-StoredZero)));
        const __m128i f = _mm_and_si128(positions, _mm_set1_epi32(static_cast<int32_t>(FractionMask)));
        const __m128i weights = _mm_or_si128(_mm_slli_epi32(f, 16),
                                             _mm_and_si128(_mm_sub_epi32(_mm_setzero_si128(), f), _mm_set1_epi32(0xFFFF)));
        const __m128i slope = _mm_srai_epi32(_mm_madd_epi16(pairs, weights), PositionFractionBits);
        const __m128i s0 = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
        return _mm_add_epi32(s0, slope);
    }
};

#if defined(__wasm_simd128__)
// The design's mixing in the web build, where a voice steps at most about
// two frames a frame (nearly every voice): the four frames then lie within
// eight stored frames, which one load and one byte swizzle fetch (x86's
// SSE2 has no byte shuffle; its AVX2 level does this eight frames at a
// time). Four frames that spread wider are read one by one. Reads up to
// seven frames beyond the voice's frames, which that caller keeps readable.
template <bool Backward>
struct TNearbyFours {
    static constexpr TInterpolation Mode = TInterpolation::Nearest;
    TFrameBase Frames;
    uint32_t Step;
    // A forward voice's window starts at its first frame, a backward one's
    // at its last: that many steps on from the position.
    uint32_t StartDelta;
    v128_t Steps;  // the step times 1, 2, 3 and 4, wrapping as the frame-by-frame additions do
    TNearbyFours(const uint16_t* data, int32_t offset, uint32_t step, const TKernelTables&)
        : Frames(data, offset), Step(step), StartDelta((Backward ? 4 : 1) * step),
          Steps(wasm_i32x4_make(static_cast<int32_t>(step), static_cast<int32_t>(2 * step),
                                static_cast<int32_t>(3 * step), static_cast<int32_t>(4 * step))) {}
    __m128i Next(uint32_t& pos) const {
        const v128_t p = wasm_i32x4_add(wasm_i32x4_splat(static_cast<int32_t>(pos)), Steps);
        const v128_t index = wasm_u32x4_shr(p, PositionFractionBits);
        constexpr int Start = Backward ? 3 : 0;
        const v128_t r = wasm_i32x4_sub(index, wasm_i32x4_shuffle(index, index, Start, Start, Start, Start));
        v128_t values;
        // Every r within 0 .. 7: no bit above the lowest three (an unsigned
        // comparison takes x86 engines several instructions).
        if (!wasm_v128_any_true(wasm_v128_and(r, wasm_i32x4_splat(~7)))) {
            // Bytes 2r and 2r + 1 of the window into the low half of a lane
            // (r × 0x202 in the lane's low 16 bits, its high ones staying 0);
            // an index of 0x80 reads a zero.
            const v128_t control = wasm_i32x4_add(wasm_i16x8_mul(r, wasm_i32x4_splat(0x202)),
                                                  wasm_i32x4_splat(static_cast<int32_t>(0x80800100u)));
            values = wasm_i8x16_swizzle(wasm_v128_load(Frames.At(pos + StartDelta)), control);
            pos += 4 * Step;
        } else {
            __m128i words;
            __m128i positions;
            WordsAt(Frames, pos, Step, words, positions);
            values = static_cast<v128_t>(_mm_and_si128(words, _mm_set1_epi32(0xFFFF)));
        }
        return _mm_sub_epi32(static_cast<__m128i>(values), _mm_set1_epi32(StoredZero));
    }
};
#endif

constexpr auto NearestSse2 = By4Sse2<TNearestFours>;

constexpr auto LinearSse2 = By4Sse2<TLinearFours>;
constexpr auto CubicSse2 = By4Sse2<TCubicFours>;


// A straight voice four frames at a time with its products in the same
// pass; the last frames, and volumes the products cannot take, go frame by
// frame.
template <class Values>
uint32_t StraightSse2(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count,
                      const TKernelTables& tables, uint64_t* first, int64_t firstVolume, uint64_t* second,
                      int64_t secondVolume, int32_t& last) {
    uint32_t i = 0;
    if (count >= 4 && TWeighFours::Takes(firstVolume) && (second == nullptr || TWeighFours::Takes(secondVolume))) {
        const Values values(data, offset, step, tables);
        const TWeighFours l(firstVolume);
        __m128i v = _mm_setzero_si128();
        if (second == nullptr) {
            for (; i + 4 <= count; i += 4) {
                v = values.Next(pos);
                l.AddTo(first + i, v);
            }
        } else {
            const TWeighFours r(secondVolume);
            for (; i + 4 <= count; i += 4) {
                v = values.Next(pos);
                l.AddTo(first + i, v);
                r.AddTo(second + i, v);
            }
        }
        last = _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)));
        if (i == count) return pos;
    }
    return StraightFrameByFrame<Values::Mode>(data, offset, pos, step, count - i, tables, first + i, firstVolume,
                                              second ? second + i : nullptr, secondVolume, last);
}

// Four 64-bit sums (two vectors) as their low 32 bits, in order.
inline __m128i Low32Of(__m128i a, __m128i b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// True when every one of the four sums lies within 32 bits.
inline bool Fit32(__m128i a, __m128i b) {
    const __m128i offset = _mm_set1_epi64x(int64_t{1} << 31);
    const __m128i high =
        _mm_or_si128(_mm_srli_epi64(_mm_add_epi64(a, offset), 32), _mm_srli_epi64(_mm_add_epi64(b, offset), 32));
#if defined(__wasm_simd128__)
    return !wasm_v128_any_true(static_cast<v128_t>(high));
#else
    return _mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) == 0xFFFF;
#endif
}

// Four sums of one side shifted toward zero.
class TShiftFours {
public:
    explicit TShiftFours(int shift) : by_(_mm_cvtsi32_si128(shift)), mask_(_mm_set1_epi32((int32_t{1} << shift) - 1)) {}
    __m128i operator()(__m128i x) const {
        return _mm_sra_epi32(_mm_add_epi32(x, _mm_and_si128(_mm_srai_epi32(x, 31), mask_)), by_);
    }

private:
    __m128i by_;
    __m128i mask_;
};

// Four sums of one side divided and truncated toward zero, two lanes of
// doubles at a time. Every quotient lies within 32 bits, as its sum does.
class TDivideFours {
public:
    explicit TDivideFours(double divisor) : divisor_(_mm_set1_pd(divisor)) {}
    __m128i operator()(__m128i x) const {
#if defined(__wasm_simd128__)
        // The SSE2 conversion to integers is a loop over the lanes here.
        const auto v = static_cast<v128_t>(x);
        const auto d = static_cast<v128_t>(divisor_);
        const v128_t low = wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_div(wasm_f64x2_convert_low_i32x4(v), d));
        const v128_t high = wasm_i32x4_trunc_sat_f64x2_zero(
            wasm_f64x2_div(wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(v, v, 2, 3, 0, 1)), d));
        return static_cast<__m128i>(wasm_i32x4_shuffle(low, high, 0, 1, 4, 5));
#else
        const __m128i low = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(x), divisor_));
        const __m128i high = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2))), divisor_));
        return _mm_unpacklo_epi64(low, high);
#endif
    }

private:
    __m128d divisor_;
};

// Four scaled values, counting those outside the 16-bit range, which the
// pack that follows clips.
inline __m128i CountingOutside(__m128i q, int32_t& clipCount) {
    const __m128i outside =
        _mm_or_si128(_mm_cmpgt_epi32(q, _mm_set1_epi32(32767)), _mm_cmplt_epi32(q, _mm_set1_epi32(-32768)));
    clipCount += __builtin_popcount(static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(outside))));
    return q;
}

template <class Scale>
uint32_t ConvertSse2(const uint64_t* left, const uint64_t* right, const uint64_t* centre, uint32_t frames,
                     const Scale& scale, uint8_t* out, int32_t& clipCount) {
    const auto load = [](const uint64_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128i c0 = load(centre + i);
        const __m128i c1 = load(centre + i + 2);
        __m128i l;
        __m128i r;
        if (left == nullptr) {
            if (!Fit32(c0, c1)) break;
            // Both sides carry the same value, and clip together.
            int32_t clips = 0;
            l = r = CountingOutside(scale(Low32Of(c0, c1)), clips);
            clipCount += 2 * clips;
        } else {
            const __m128i l0 = _mm_add_epi64(load(left + i), c0);
            const __m128i l1 = _mm_add_epi64(load(left + i + 2), c1);
            const __m128i r0 = _mm_add_epi64(load(right + i), c0);
            const __m128i r1 = _mm_add_epi64(load(right + i + 2), c1);
            if (!Fit32(l0, l1) || !Fit32(r0, r1)) break;
            l = CountingOutside(scale(Low32Of(l0, l1)), clipCount);
            r = CountingOutside(scale(Low32Of(r0, r1)), clipCount);
        }
        // The pack saturates to 16 bits, which is the clip; then left and
        // right frame by frame.
        const __m128i sides = _mm_packs_epi32(l, r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_unpacklo_epi16(sides, _mm_unpackhi_epi64(sides, sides)));
    }
    return i;
}

uint32_t ConvertShiftedSse2(const uint64_t* left, const uint64_t* right, const uint64_t* centre, uint32_t frames,
                            int shift, uint8_t* out, int32_t& clipCount) {
    return ConvertSse2(left, right, centre, frames, TShiftFours(shift), out, clipCount);
}

uint32_t ConvertDividedSse2(const uint64_t* left, const uint64_t* right, const uint64_t* centre, uint32_t frames,
                            double divisor, uint8_t* out, int32_t& clipCount) {
    return ConvertSse2(left, right, centre, frames, TDivideFours(divisor), out, clipCount);
}

#if defined(__wasm_simd128__)
// The direction of a nearby voice chosen once per call.
uint32_t NearestInStoreSse2(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count,
                            const TKernelTables& tables, int32_t* out) {
    return step > (1u << 31) ? By4<TNearbyFours<true>>(data, offset, pos, step, count, tables, out)
                             : By4<TNearbyFours<false>>(data, offset, pos, step, count, tables, out);
}
uint32_t NearestInStoreStraightSse2(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count,
                                    const TKernelTables& tables, uint64_t* first, int64_t firstVolume, uint64_t* second,
                                    int64_t secondVolume, int32_t& last) {
    return step > (1u << 31) ? StraightSse2<TNearbyFours<true>>(data, offset, pos, step, count, tables, first,
                                                                 firstVolume, second, secondVolume, last)
                             : StraightSse2<TNearbyFours<false>>(data, offset, pos, step, count, tables, first,
                                                                  firstVolume, second, secondVolume, last);
}
#else
constexpr auto NearestInStoreSse2 = NearestSse2;
constexpr auto NearestInStoreStraightSse2 = StraightSse2<TNearestFours>;
#endif

// The sinc kernel's values come a block at a time out of its span, and
// are weighed after it.
constexpr TMixKernels Sse2Kernels{NearestSse2, NearestInStoreSse2, LinearSse2, CubicSse2, SincSse2, AccumulateSse2,
                                  ConvertShiftedSse2, ConvertDividedSse2, StraightSse2<TNearestFours>, NearestInStoreStraightSse2,
                                  StraightSse2<TLinearFours>, StraightSse2<TCubicFours>,
                                  StraightByBlocks<SincSse2, AccumulateSse2, AccumulateBothSse2>};

#endif  // ZQ_SSE2_KERNELS

// ------------------------------------------------------------------- AVX2

#if defined(__x86_64__)

// No "fma" among the targets: the compiler would fuse a product with the sum
// that follows it, whose single rounding changes the values.
#define ZQ_AVX2 __attribute__((target("avx2,bmi,bmi2")))

// Before an AVX2 kernel hands its last frames to code built without AVX: the
// compiler clears the upper halves of the vector registers on returns, not
// on tail calls, and legacy SSE code after 256-bit code with them dirty ran
// at half speed on this processor (every instruction then waits on the
// registers' old contents).
ZQ_AVX2 inline void LeaveAvx() { _mm256_zeroupper(); }

// Positions of the next eight frames: pos + step × (1..8), wrapping as the
// frame-by-frame additions do.
ZQ_AVX2 inline __m256i NextPositions(uint32_t pos, uint32_t step) {
    const __m256i k = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8);
    return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(pos)),
                            _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(step)), k));
}

// The 32-bit words at the frames of eight positions, read one by one: on
// some processors (AMD's) the gather instruction is slower than that.
ZQ_AVX2 inline __m256i PairsAt(const TFrameBase& frames, __m256i positions) {
    alignas(32) uint32_t p[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), positions);
    int32_t w[8];
    for (int k = 0; k < 8; ++k) std::memcpy(&w[k], frames.At(p[k]), sizeof w[k]);
    return _mm256_setr_epi32(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

ZQ_AVX2 inline __m256i PairsAt(const uint16_t* data, int32_t offset, __m256i positions) {
    return PairsAt(TFrameBase(data, offset), positions);
}

// Eight values in two vectors of four.
struct THalves {
    __m128i Low;
    __m128i High;
};

// The kernels below make eight values at a time through a producer: a
// small object whose Next gives the values of the eight frames after pos
// (or Halves, in two vectors of four) and moves pos past them. The block
// kernels store them; the straight ones weigh them where they are (their
// store and reload through a block on the stack were a fifth of the cubic's
// work).

// One 32-bit read per frame also fetches the frame after it, which every
// caller keeps readable; the low half is the frame itself.
struct TNearestValues {
    static constexpr TInterpolation Mode = TInterpolation::Nearest;
    TFrameBase Frames;
    const uint16_t* Data;
    int32_t Offset;
    uint32_t Step;
    TNearestValues(const uint16_t* data, int32_t offset, uint32_t step, const TKernelTables&)
        : Frames(data, offset), Data(data), Offset(offset), Step(step) {}
    ZQ_AVX2 __m256i Next(uint32_t& pos) const {
        const __m256i p = NextPositions(pos, Step);
        pos += 8 * Step;
        const __m256i both = PairsAt(Data, Offset, p);
        return _mm256_sub_epi32(_mm256_and_si256(both, _mm256_set1_epi32(0xFFFF)), _mm256_set1_epi32(StoredZero));
    }
};

// The design's mixing, where a voice steps at most about two frames a frame
// (nearly every voice): the four frames of each half-vector then lie within
// eight stored frames, which one load and one byte shuffle fetch. A block
// whose frames spread wider goes the way of TNearestValues. Reads up to seven
// frames beyond the voice's frames.
template <bool Backward>
struct TNearbyValues {
    static constexpr TInterpolation Mode = TInterpolation::Nearest;
    TFrameBase Frames;
    uint32_t Step;
    // A forward half-vector's window starts at its first frame, a backward
    // one's at its last: that many steps on from the position.
    uint32_t FirstDelta;
    uint32_t SecondDelta;
    __m256i Steps;  // the step times 1 .. 8, wrapping as the frame-by-frame additions do
    ZQ_AVX2 TNearbyValues(const uint16_t* data, int32_t offset, uint32_t step, const TKernelTables&)
        : Frames(data, offset), Step(step), FirstDelta((Backward ? 4 : 1) * step), SecondDelta((Backward ? 8 : 5) * step),
          Steps(NextPositions(0, step)) {}
    ZQ_AVX2 __m256i Next(uint32_t& pos) const {
        const __m256i p = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(pos)), Steps);
        const __m256i index = _mm256_srli_epi32(p, PositionFractionBits);
        const __m256i start = Backward ? _mm256_shuffle_epi32(index, _MM_SHUFFLE(3, 3, 3, 3))
                                       : _mm256_shuffle_epi32(index, _MM_SHUFFLE(0, 0, 0, 0));
        const __m256i r = _mm256_sub_epi32(index, start);
        __m256i values;
        // Every r within 0 .. 7: no bit above the lowest three.
        if (_mm256_testz_si256(r, _mm256_set1_epi32(~7))) {
            const __m256i window = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Frames.At(pos + FirstDelta)))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(Frames.At(pos + SecondDelta))), 1);
            // Bytes 2r and 2r + 1 of the window into the low half of a lane, zeros above.
            const __m256i control = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(r, 9), _mm256_slli_epi32(r, 1)),
                                                     _mm256_set1_epi32(static_cast<int32_t>(0x80800100u)));
            values = _mm256_shuffle_epi8(window, control);
        } else {
            values = _mm256_and_si256(PairsAt(Frames, p), _mm256_set1_epi32(0xFFFF));
        }
        pos += 8 * Step;
        return _mm256_sub_epi32(values, _mm256_set1_epi32(StoredZero));
    }
};

struct TLinearValues {
    static constexpr TInterpolation Mode = TInterpolation::Linear;
    const uint16_t* Data;
    int32_t Offset;
    uint32_t Step;
    TLinearValues(const uint16_t* data, int32_t offset, uint32_t step, const TKernelTables&)
        : Data(data), Offset(offset), Step(step) {}
    ZQ_AVX2 __m256i Next(uint32_t& pos) const {
        const __m256i zero = _mm256_set1_epi32(StoredZero);
        const __m256i p = NextPositions(pos, Step);
        pos += 8 * Step;
        // One 32-bit read per frame fetches both of its taps.
        const __m256i both = PairsAt(Data, Offset, p);
        const __m256i s0 = _mm256_sub_epi32(_mm256_and_si256(both, _mm256_set1_epi32(0xFFFF)), zero);
        const __m256i s1 = _mm256_sub_epi32(_mm256_srli_epi32(both, 16), zero);
        const __m256i slope = _mm256_mullo_epi32(_mm256_sub_epi32(s1, s0),
                                                 _mm256_and_si256(p, _mm256_set1_epi32(static_cast<int32_t>(FractionMask))));
        return _mm256_add_epi32(s0, _mm256_srai_epi32(slope, PositionFractionBits));
    }
};

// The cubic's values four at a time in 128-bit lanes (eight lanes took more
// assembling, two frames' words and two rows for each half, than they saved).
struct TCubicValues {
    TFrameBase Frames;
    const TCubicTable& Table;
    uint32_t Step;
    TCubicValues(const uint16_t* data, int32_t offset, uint32_t step, const TKernelTables& tables)
        : Frames(data, offset), Table(*tables.Cubic), Step(step) {}
    ZQ_AVX2 THalves Halves(uint32_t& pos) const {
        const __m128i low = CubicFour(Frames, Table, pos, Step);
        return {low, CubicFour(Frames, Table, pos, Step)};
    }
};

template <class Values>
ZQ_AVX2 uint32_t By8Avx2(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count,
                         const TKernelTables& tables, int32_t* out) {
    const Values values(data, offset, step, tables);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), values.Next(pos));
    if (i == count) return pos;
    LeaveAvx();
    return FrameByFrame<Values::Mode>(data, offset, pos, step, count - i, tables, out + i);
}

constexpr auto NearestAvx2 = By8Avx2<TNearestValues>;
// The direction of a nearby voice chosen once per call.
ZQ_AVX2 uint32_t NearestNearbyAvx2(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count,
                                   const TKernelTables& tables, int32_t* out) {
    return step > (1u << 31) ? By8Avx2<TNearbyValues<true>>(data, offset, pos, step, count, tables, out)
                             : By8Avx2<TNearbyValues<false>>(data, offset, pos, step, count, tables, out);
}
constexpr auto LinearAvx2 = By8Avx2<TLinearValues>;

// sums[0..8) += volume × values, the volume within 32 bits (the signed
// 32 × 32-bit product of the lanes is then the exact 64-bit one).
ZQ_AVX2 inline void AddWeighed(uint64_t* sums, THalves values, __m256i volume) {
    __m256i* s = reinterpret_cast<__m256i*>(sums);
    const __m256i low = _mm256_cvtepi32_epi64(values.Low);
    const __m256i high = _mm256_cvtepi32_epi64(values.High);
    _mm256_storeu_si256(s, _mm256_add_epi64(_mm256_loadu_si256(s), _mm256_mul_epi32(low, volume)));
    _mm256_storeu_si256(s + 1, _mm256_add_epi64(_mm256_loadu_si256(s + 1), _mm256_mul_epi32(high, volume)));
}

// The next eight values as two halves: a producer whose values come four
// at a time gives them so, without joining them into one vector first.
template <class Values>
ZQ_AVX2 inline THalves NextHalves(const Values& values, uint32_t& pos) {
    if constexpr (requires { values.Halves(pos); }) {
        return values.Halves(pos);
    } else {
        const __m256i v = values.Next(pos);
        return {_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)};
    }
}

// A straight voice eight frames at a time with its products in the same
// pass; the last frames, and volumes beyond 32 bits, go the way of `Rest`.
template <class Values, TMixStraight Rest>
ZQ_AVX2 uint32_t StraightAvx2(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count,
                              const TKernelTables& tables, uint64_t* first, int64_t firstVolume, uint64_t* second,
                              int64_t secondVolume, int32_t& last) {
    const auto fits = [](int64_t v) { return v == static_cast<int32_t>(v); };
    uint32_t i = 0;
    if (count >= 8 && fits(firstVolume) && fits(secondVolume)) {
        const Values values(data, offset, step, tables);
        const __m256i l = _mm256_set1_epi64x(firstVolume);
        const __m256i r = _mm256_set1_epi64x(secondVolume);
        THalves v{};
        if (second == nullptr) {
            for (; i + 8 <= count; i += 8) {
                v = NextHalves(values, pos);
                AddWeighed(first + i, v, l);
            }
        } else {
            for (; i + 8 <= count; i += 8) {
                v = NextHalves(values, pos);
                AddWeighed(first + i, v, l);
                AddWeighed(second + i, v, r);
            }
        }
        last = _mm_extract_epi32(v.High, 3);
        if (i == count) return pos;
    }
    LeaveAvx();
    return Rest(data, offset, pos, step, count - i, tables, first + i, firstVolume, second ? second + i : nullptr,
                secondVolume, last);
}

// The SSE2 kernel in AVX encoding: eight lanes took more assembling (two
// frames' words and two rows for each 128-bit half) than they saved.
ZQ_AVX2 uint32_t CubicAvx2(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count,
                           const TKernelTables& tables, int32_t* out) {
    return By4<TCubicFours>(data, offset, pos, step, count, tables, out);
}

ZQ_AVX2 void ConvertFramesAvx2(const uint16_t* from, uint32_t count, float* to) {
    const __m256i zero = _mm256_set1_epi32(StoredZero);
    uint32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256i x = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j)));
        _mm256_store_ps(to + j, _mm256_cvtepi32_ps(_mm256_sub_epi32(x, zero)));
    }
    ConvertFramesOneByOne(from + j, count - j, to + j);
}

// [a.pair0..3 | b.pair0..3] out of the products of frames a and b.
ZQ_AVX2 inline __m256 SincPairs2(__m256 a, __m256 b) {
    return _mm256_add_ps(_mm256_permute2f128_ps(a, b, 0x20), _mm256_permute2f128_ps(a, b, 0x31));
}

// HalfSums in each half.
ZQ_AVX2 inline __m256 HalfSums2(__m256 a, __m256 b) {
    return _mm256_add_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2)));
}

// Eight frames at a time, a little quicker than four (the last frames go
// four at a time, in AVX encoding).
ZQ_AVX2 void SincBlockAvx2(const TSpanWalk& from, uint32_t count, int32_t* out) {
    TSpanWalk walk = from;
    const __m256 shifter = _mm256_set1_ps(RoundingShifter);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 p[8];
        for (__m256& q : p) {
            walk.Pos += walk.Step;
            q = _mm256_mul_ps(_mm256_loadu_ps(WalkRow(walk, walk.Pos)), _mm256_loadu_ps(WalkWindow(walk, walk.Pos)));
        }
        // Frames j and j + 4 share a vector; the horizontal add then puts
        // the eight sums in order.
        const __m256 first = HalfSums2(SincPairs2(p[0], p[4]), SincPairs2(p[1], p[5]));
        const __m256 second = HalfSums2(SincPairs2(p[2], p[6]), SincPairs2(p[3], p[7]));
        const __m256 sum = _mm256_hadd_ps(first, second);
        const __m256 rounded = _mm256_sub_ps(_mm256_add_ps(sum, shifter), shifter);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_cvttps_epi32(rounded));
    }
    SincBlockBy4(walk, count - i, out + i);
}

constexpr auto SincAvx2 = SincBySpans<ConvertFramesAvx2, SincBlockAvx2>;

ZQ_AVX2 void AccumulateAvx2(uint64_t* sums, const int32_t* values, int64_t volume, uint32_t count) {
    uint32_t i = 0;
    // The signed 32 × 32-bit product of the lanes is the exact 64-bit one
    // only for a volume within 32 bits (every real volume is).
    if (volume == static_cast<int32_t>(volume)) {
        const __m256i v = _mm256_set1_epi64x(volume);
        for (; i + 4 <= count; i += 4) {
            const __m256i x = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)));
            __m256i* s = reinterpret_cast<__m256i*>(sums + i);
            _mm256_storeu_si256(s, _mm256_add_epi64(_mm256_loadu_si256(s), _mm256_mul_epi32(x, v)));
        }
    }
    AccumulateFrameByFrame(sums + i, values + i, volume, count - i);
}

ZQ_AVX2 void AccumulateBothAvx2(uint64_t* first, uint64_t* second, const int32_t* values, int64_t firstVolume,
                                int64_t secondVolume, uint32_t count) {
    uint32_t i = 0;
    if (firstVolume == static_cast<int32_t>(firstVolume) && secondVolume == static_cast<int32_t>(secondVolume)) {
        const __m256i l = _mm256_set1_epi64x(firstVolume);
        const __m256i r = _mm256_set1_epi64x(secondVolume);
        for (; i + 4 <= count; i += 4) {
            const __m256i x = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)));
            __m256i* a = reinterpret_cast<__m256i*>(first + i);
            __m256i* b = reinterpret_cast<__m256i*>(second + i);
            _mm256_storeu_si256(a, _mm256_add_epi64(_mm256_loadu_si256(a), _mm256_mul_epi32(x, l)));
            _mm256_storeu_si256(b, _mm256_add_epi64(_mm256_loadu_si256(b), _mm256_mul_epi32(x, r)));
        }
    }
    AccumulateFrameByFrame(first + i, values + i, firstVolume, count - i);
    AccumulateFrameByFrame(second + i, values + i, secondVolume, count - i);
}

// Four 64-bit sums (two vectors) as their low 32 bits, in order.
ZQ_AVX2 inline __m256i Low32Of(__m256i a, __m256i b) {
    const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    return _mm256_permute2x128_si256(_mm256_permutevar8x32_epi32(a, pick), _mm256_permutevar8x32_epi32(b, pick), 0x20);
}

// True when every one of the four sums lies within 32 bits.
ZQ_AVX2 inline bool Fit32(__m256i a, __m256i b) {
    const __m256i offset = _mm256_set1_epi64x(int64_t{1} << 31);
    const __m256i high = _mm256_or_si256(_mm256_srli_epi64(_mm256_add_epi64(a, offset), 32),
                                         _mm256_srli_epi64(_mm256_add_epi64(b, offset), 32));
    return _mm256_testz_si256(high, high) != 0;
}

// Eight sums of one side: shifted toward zero, clipped; counts the clipped.
ZQ_AVX2 inline __m256i ScaleClip(__m256i x, __m128i shift, __m256i mask, int32_t& clipCount) {
    const __m256i low = _mm256_set1_epi32(-32768);
    const __m256i high = _mm256_set1_epi32(32767);
    const __m256i q = _mm256_sra_epi32(_mm256_add_epi32(x, _mm256_and_si256(_mm256_srai_epi32(x, 31), mask)), shift);
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(q, high), _mm256_cmpgt_epi32(low, q));
    clipCount += __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(outside))));
    return _mm256_max_epi32(_mm256_min_epi32(q, high), low);
}

ZQ_AVX2 inline __m256i LoadSums(const uint64_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }

ZQ_AVX2 uint32_t ConvertShiftedAvx2(const uint64_t* left, const uint64_t* right, const uint64_t* centre,
                                    uint32_t frames, int shift, uint8_t* out, int32_t& clipCount) {
    const __m128i by = _mm_cvtsi32_si128(shift);
    const __m256i mask = _mm256_set1_epi32((int32_t{1} << shift) - 1);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    uint32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        const __m256i c0 = LoadSums(centre + i);
        const __m256i c1 = LoadSums(centre + i + 4);
        __m256i l;
        __m256i r;
        if (left == nullptr) {
            if (!Fit32(c0, c1)) break;
            // Both sides carry the same value, and clip together.
            int32_t clips = 0;
            l = r = ScaleClip(Low32Of(c0, c1), by, mask, clips);
            clipCount += 2 * clips;
        } else {
            const __m256i l0 = _mm256_add_epi64(LoadSums(left + i), c0);
            const __m256i l1 = _mm256_add_epi64(LoadSums(left + i + 4), c1);
            const __m256i r0 = _mm256_add_epi64(LoadSums(right + i), c0);
            const __m256i r1 = _mm256_add_epi64(LoadSums(right + i + 4), c1);
            if (!Fit32(l0, l1) || !Fit32(r0, r1)) break;
            l = ScaleClip(Low32Of(l0, l1), by, mask, clipCount);
            r = ScaleClip(Low32Of(r0, r1), by, mask, clipCount);
        }
        const __m256i frame = _mm256_or_si256(_mm256_and_si256(l, low16), _mm256_slli_epi32(r, 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), frame);
    }
    return i;
}

// The straight kernels' last frames, and their volumes beyond 32 bits.
constexpr auto StraightNearestAvx2 = StraightByBlocks<NearestAvx2, AccumulateAvx2, AccumulateBothAvx2>;
constexpr auto StraightNearbyAvx2 = StraightByBlocks<NearestNearbyAvx2, AccumulateAvx2, AccumulateBothAvx2>;
constexpr auto StraightLinearAvx2 = StraightByBlocks<LinearAvx2, AccumulateAvx2, AccumulateBothAvx2>;
constexpr auto StraightCubicAvx2 = StraightByBlocks<CubicAvx2, AccumulateAvx2, AccumulateBothAvx2>;

ZQ_AVX2 uint32_t StraightNearbyEitherWayAvx2(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step,
                                             uint32_t count, const TKernelTables& tables, uint64_t* first,
                                             int64_t firstVolume, uint64_t* second, int64_t secondVolume, int32_t& last) {
    return step > (1u << 31) ? StraightAvx2<TNearbyValues<true>, StraightNearbyAvx2>(
                                   data, offset, pos, step, count, tables, first, firstVolume, second, secondVolume, last)
                             : StraightAvx2<TNearbyValues<false>, StraightNearbyAvx2>(
                                   data, offset, pos, step, count, tables, first, firstVolume, second, secondVolume, last);
}

#undef ZQ_AVX2

constexpr TMixKernels Avx2Kernels{NearestAvx2, NearestNearbyAvx2, LinearAvx2, CubicAvx2, SincAvx2,
                                  AccumulateAvx2, ConvertShiftedAvx2, ConvertDividedSse2,
                                  StraightAvx2<TNearestValues, StraightNearestAvx2>,
                                  StraightNearbyEitherWayAvx2,
                                  StraightAvx2<TLinearValues, StraightLinearAvx2>,
                                  StraightAvx2<TCubicValues, StraightCubicAvx2>,
                                  StraightByBlocks<SincAvx2, AccumulateAvx2, AccumulateBothAvx2>};

#endif  // __x86_64__

}  // namespace

const TMixKernels& MixKernelsFor(TSimdLevel level) {
#if defined(__x86_64__)
    switch (std::min(level, DetectedSimdLevel())) {
        case TSimdLevel::Avx2: return Avx2Kernels;
        case TSimdLevel::Sse2: return Sse2Kernels;
        default: return ScalarKernels;
    }
#elif defined(ZQ_SSE2_KERNELS)
    return std::min(level, DetectedSimdLevel()) >= TSimdLevel::Sse2 ? Sse2Kernels : ScalarKernels;
#else
    static_cast<void>(level);
    return ScalarKernels;
#endif
}

}  // namespace zq
