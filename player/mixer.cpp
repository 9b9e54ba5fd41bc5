// The mixer: voices are stepped, summed, scaled, clipped and converted.
//
// The unit of work is a run: the frames up to the next tick (at most
// MixRunFrames). Inside a run nothing but the mixer touches the channels, so
// each voice is mixed over the whole run on its own, and its loop events
// (the end of an unlooped sample, a forward wrap, a ping-pong turn) fall on
// exactly the frames where stepping frame by frame would put them. An active
// voice without volume is not summed but still moves on through its sample,
// so that it is where it should be when a later tick gives it volume again.
//
// Safety beyond the plain rule, shared with the frame-by-frame oracle in the
// tests so that both stay bit-identical:
// - positions are stepped in 64 bits (see voice_stepping);
// - a frame is read only if it lies inside the voice's own frame store and
//   its guards, [-16, Capacity + 16); anything else (a null or foreign
//   sample pointer, a position a hostile state put outside) reads as silence;
// - filter and volume products and the sums are taken in 64 bits (the sums
//   wrap modulo 2^64 rather than overflow for absurd states).
#include "player/mixer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "player/channels/envelopes.h"
#include "player/mix_kernels.h"
#include "player/mix_voice.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "player/voice_stepping.h"

namespace zq {

namespace {

constexpr int32_t FrameZero = 0x8000;
constexpr uint32_t FractionBits = 12;
constexpr double MinOutput = -32768.0;
constexpr double MaxOutput = 32767.0;

// Biased positions [low, high) whose frames lie inside the store with guards.
constexpr uint64_t ReadableLow = static_cast<uint64_t>(PositionBias - SampleGuardFrames) << FractionBits;
uint64_t ReadableHigh(uint32_t capacity) {
    return (static_cast<uint64_t>(capacity) + SampleGuardFrames + PositionBias) << FractionBits;
}

int32_t ReadFrame(const TVoiceSource& src, uint32_t pos) {
    if (src.Data == nullptr) return 0;
    const uint64_t p = pos;
    if (p < ReadableLow || p >= ReadableHigh(src.Capacity)) return 0;
    const int32_t index = static_cast<int32_t>(pos >> FractionBits) - static_cast<int32_t>(PositionBias);
    return static_cast<int32_t>(src.Data[index]) - FrameZero;
}

// One frame exactly as the plain rule reads, with the read guard. Used for
// the loop events and for voices whose run could leave their store.
void MixOneFrame(TChannel& ch, const TVoiceSource& src, const TMixRun& run, uint32_t i) {
    StepPosition(ch);
    int32_t v = ReadFrame(src, ch.SamplePos);
    if (ch.FilterOn) v = FilterFrame(ch, v);
    if (ch.LeftVolume == ch.RightVolume) {
        run.Centre[i] += static_cast<uint64_t>(int64_t{ch.LeftVolume} * v);
    } else {
        run.Left[i] += static_cast<uint64_t>(int64_t{ch.LeftVolume} * v);
        run.Right[i] += static_cast<uint64_t>(int64_t{ch.RightVolume} * v);
    }
}

// The records the design's mixing works on in one run, found in one pass
// over the table: each record lies on cache lines of its own, so looking at
// all 256 of them is a visible cost when done more than once per run.
struct TActiveVoices {
    std::array<uint8_t, std::tuple_size_v<TChannelTable>> Index;
    uint32_t Count = 0;
    // Some voice sounds with different left and right volumes; otherwise only
    // the centre sums are used (the usual case: songs other than VATM play
    // every voice in the centre).
    bool Sides = false;
};

void FindActiveVoices(const Player& p, TActiveVoices& voices) {
    voices.Count = 0;
    voices.Sides = false;
    const auto end = static_cast<uint32_t>(VoiceEnd(p));
    for (uint32_t c = 0; c < end; ++c) {
        const TChannel& ch = p.Channels[c];
        if (!ch.Active) continue;
        voices.Index[voices.Count++] = static_cast<uint8_t>(c);
        if (VoiceSounds(ch) && ch.LeftVolume != ch.RightVolume) voices.Sides = true;
    }
}

// True when no frame the voice can reach in this run lies outside its store,
// nor the frames up to ReadAhead after it (the block kernels may read them
// along), whatever the loop events do: then the inner loops need no read
// guard. Only hostile states come that near the guards' end.
bool RunStaysInStore(const TChannel& ch, const TVoiceSource& src) {
    if (src.Data == nullptr) return false;
    const int64_t pos = ch.SamplePos;
    int64_t lowest = pos;
    int64_t highest = std::max<int64_t>(pos, static_cast<int64_t>(ch.LoopEndPos) - 1);
    switch (ch.LoopMode) {
        case LoopModeNone: break;
        case LoopModeForward:
            lowest = std::min<int64_t>(pos, static_cast<int64_t>(ch.LoopEndPos) - ch.LoopLengthPos);
            break;
        case LoopModePingPongForward:
        case LoopModePingPongBackward:
            lowest = std::min<int64_t>(pos, ch.LoopStartPos);
            break;
        default:
            highest = pos;
            break;
    }
    constexpr int64_t ReadAhead = int64_t{7} << FractionBits;
    return lowest >= static_cast<int64_t>(ReadableLow) &&
           highest + ReadAhead < static_cast<int64_t>(ReadableHigh(src.Capacity));
}

// Steps the voice `count` frames in one direction without any loop event:
// straight through the kernels' products, or for a filtered voice a block of
// frames at a time: the frames read, the filter over them, then the products. A backward voice steps by the two's complement of its
// increment, which moves the 32-bit position exactly as a subtraction does.
template <bool Filtered>
void MixStretch(TChannel& ch, const uint16_t* data, const TMixRun& run, uint32_t first, uint32_t count,
                const TMixKernels& kernels) {
    uint32_t pos = ch.SamplePos;
    const uint32_t step = ch.LoopMode == LoopModePingPongBackward ? 0u - ch.Increment : ch.Increment;
    const bool centred = ch.LeftVolume == ch.RightVolume;
    const TKernelTables none;
    const int32_t offset = -static_cast<int32_t>(PositionBias);
    if constexpr (!Filtered) {
        int32_t last = 0;
        if (centred)
            ch.SamplePos = kernels.NearestInStoreStraight(data, offset, pos, step, count, none, run.Centre + first,
                                                          ch.LeftVolume, nullptr, 0, last);
        else
            ch.SamplePos = kernels.NearestInStoreStraight(data, offset, pos, step, count, none, run.Left + first,
                                                          ch.LeftVolume, run.Right + first, ch.RightVolume, last);
        return;
    }
    std::array<int32_t, KernelBlockFrames> values;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, KernelBlockFrames);
        const uint32_t at = first + done;
        pos = kernels.NearestInStore(data, offset, pos, step, n, none, values.data());
        for (uint32_t k = 0; k < n; ++k) values[k] = FilterFrame(ch, values[k]);
        if (centred) {
            kernels.Accumulate(run.Centre + at, values.data(), ch.LeftVolume, n);
        } else {
            kernels.Accumulate(run.Left + at, values.data(), ch.LeftVolume, n);
            kernels.Accumulate(run.Right + at, values.data(), ch.RightVolume, n);
        }
        done += n;
    }
    ch.SamplePos = pos;
}

// The volumes hold for the run (only the voice's end changes them, and
// nothing is mixed after that).
template <bool Filtered>
void MixVoiceFast(TChannel& ch, const TVoiceSource& src, const TMixRun& run, const TMixKernels& kernels) {
    uint32_t i = 0;
    while (i < run.Frames) {
        const uint32_t stretch = FramesBeforeEvent(ch, run.Frames - i);
        if (stretch > 0) {
            MixStretch<Filtered>(ch, src.Data, run, i, stretch, kernels);
            i += stretch;
            if (i >= run.Frames) break;
        }
        MixOneFrame(ch, src, run, i);
        ++i;
        if (!ch.Active) break;  // the sample ended on that frame
    }
}

void MixVoice(TChannel& ch, const TVoiceSource& src, const TMixRun& run, const TMixKernels& kernels) {
    if (RunStaysInStore(ch, src)) {
        if (ch.FilterOn)
            MixVoiceFast<true>(ch, src, run, kernels);
        else
            MixVoiceFast<false>(ch, src, run, kernels);
        return;
    }
    for (uint32_t i = 0; i < run.Frames && VoiceSounds(ch); ++i) MixOneFrame(ch, src, run, i);
}

// The design's mixing: nearest frame, volumes as the tick left them.
void MixRunDesign(Player& p, const TActiveVoices& voices, const TMixRun& run) {
    const TMixKernels& kernels = MixKernels();
    for (uint32_t k = 0; k < voices.Count; ++k) {
        TChannel& ch = p.Channels[voices.Index[k]];
        if (VoiceSounds(ch))
            MixVoice(ch, SourceOf(p, ch), run, kernels);
        else
            AdvanceSilent(ch, run.Frames);
    }
}

// 16-bit little-endian output values; one store per frame where the
// machine's own order is little-endian.
void WriteSample16(uint8_t* out, int32_t value) {
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(value));
    out[0] = static_cast<uint8_t>(v & 0xFF);
    out[1] = static_cast<uint8_t>(v >> 8);
}

void WriteFrame16(uint8_t* out, int32_t left, int32_t right) {
    if constexpr (std::endian::native == std::endian::little) {
        const uint32_t frame = static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(left))) |
                               static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(right))) << 16;
        std::memcpy(out, &frame, sizeof frame);
    } else {
        WriteSample16(out, left);
        WriteSample16(out + 2, right);
    }
}

// Sums are scaled a block of frames at a time: with a fixed count the
// compiler does a block's arithmetic several lanes at once.
constexpr uint32_t ScaleBlock = 8;
using TBlockSums = std::array<uint64_t, ScaleBlock>;
using TBlockValues = std::array<int32_t, ScaleBlock>;

// True when every sum of the block lies within 32 bits, as nearly every sum
// of a real song does: then the block is scaled in 32-bit lanes.
bool FitIn32Bits(const TBlockSums& sums) {
    constexpr uint64_t Offset = uint64_t{1} << 31;
    uint64_t outside = 0;
    for (size_t k = 0; k < ScaleBlock; ++k) outside |= (sums[k] + Offset) >> 32;
    return outside == 0;
}

int32_t Low32(uint64_t sum) { return static_cast<int32_t>(static_cast<int64_t>(sum)); }

// Clips a block of scaled values; returns how many it changed.
int32_t ClipBlock(TBlockValues& values) {
    int32_t clipCount = 0;
    constexpr auto Low = static_cast<int32_t>(MinOutput);
    constexpr auto High = static_cast<int32_t>(MaxOutput);
    for (size_t k = 0; k < ScaleBlock; ++k) {
        const int32_t v = values[k];
        clipCount += (v < Low ? 1 : 0) + (v > High ? 1 : 0);
        values[k] = v < Low ? Low : (v > High ? High : v);
    }
    return clipCount;
}

// A block with a sum beyond 32 bits, one sum at a time.
template <typename TScale>
int32_t Wide(const TScale& scale, const TBlockSums& sums, TBlockValues& out) {
    int32_t clipCount = 0;
    for (size_t k = 0; k < ScaleBlock; ++k) out[k] = scale(sums[k], clipCount);
    return clipCount;
}

// A sum divided by the divisor, truncated toward zero and clipped. The
// division is done in double precision, which is exact here: a quotient
// that is an integer comes out exactly, any other lies at least 1 / divisor
// (more than 2^-18) from the nearest integer, far beyond the rounding error
// of a quotient below 2^31, and larger quotients clip either way.
struct TScaler {
    double Divisor;
    int32_t operator()(uint64_t sum, int32_t& clipCount) const {
        const double q = static_cast<double>(static_cast<int64_t>(sum)) / Divisor;
        if (q <= MinOutput - 1.0) {
            ++clipCount;
            return static_cast<int32_t>(MinOutput);
        }
        if (q >= MaxOutput + 1.0) {
            ++clipCount;
            return static_cast<int32_t>(MaxOutput);
        }
        return static_cast<int32_t>(q);
    }
    // A sum within 32 bits gives a quotient within 32 bits (the divisor is
    // at least 1), and a truncated quotient clips exactly when the quotient does.
    int32_t Block(const TBlockSums& sums, TBlockValues& out) const {
        if (!FitIn32Bits(sums)) return Wide(*this, sums, out);
        for (size_t k = 0; k < ScaleBlock; ++k)
            out[k] = static_cast<int32_t>(static_cast<double>(Low32(sums[k])) / Divisor);
        return ClipBlock(out);
    }
};

// The same for a divisor that is a power of two (songs of 4, 8, 16, 32 or 64
// channels): an arithmetic shift, rounded toward zero, in integers only.
struct TShiftScaler {
    int Shift;
    int32_t operator()(uint64_t sum, int32_t& clipCount) const {
        const auto x = static_cast<int64_t>(sum);
        const int64_t bias = (x >> 63) & ((int64_t{1} << Shift) - 1);
        const int64_t q = (x + bias) >> Shift;
        if (q < static_cast<int64_t>(MinOutput)) {
            ++clipCount;
            return static_cast<int32_t>(MinOutput);
        }
        if (q > static_cast<int64_t>(MaxOutput)) {
            ++clipCount;
            return static_cast<int32_t>(MaxOutput);
        }
        return static_cast<int32_t>(q);
    }
    int32_t Block(const TBlockSums& sums, TBlockValues& out) const {
        if (!FitIn32Bits(sums)) return Wide(*this, sums, out);
        // The bias of a negative sum cannot overflow: it only moves the sum toward zero.
        const int32_t mask = (int32_t{1} << Shift) - 1;
        for (size_t k = 0; k < ScaleBlock; ++k) {
            const int32_t x = Low32(sums[k]);
            out[k] = (x + ((x >> 31) & mask)) >> Shift;
        }
        return ClipBlock(out);
    }
};

template <uint8_t Mode>
uint8_t* WriteFrame(uint8_t* out, int32_t left, int32_t right) {
    if constexpr (Mode == OutputMono8) {
        *out++ = static_cast<uint8_t>((left + right + 65536) >> 9);
    } else if constexpr (Mode == OutputStereo8) {
        *out++ = static_cast<uint8_t>((left + 32768) >> 8);
        *out++ = static_cast<uint8_t>((right + 32768) >> 8);
    } else if constexpr (Mode == OutputMono16) {
        WriteSample16(out, (left + right) / 2);
        out += 2;
    } else {
        WriteFrame16(out, left, right);
        out += 4;
    }
    return out;
}

// Scales, clips and converts one run; returns the number of clipped values.
// One loop per output mode and scaler, so neither is chosen per frame.
template <uint8_t Mode, bool Sides, typename TScale>
int32_t ConvertRun(const TMixerScratch& mix, uint32_t frames, const TScale& scale, uint8_t* out) {
    int32_t clipCount = 0;
    uint32_t i = 0;
    if constexpr (Mode == OutputStereo16 && std::endian::native == std::endian::little) {
        // The usual output in vector lanes where the level has them; the
        // rest (sums beyond 32 bits) goes on below.
        const uint64_t* left = Sides ? mix.Left.data() : nullptr;
        const uint64_t* right = Sides ? mix.Right.data() : nullptr;
        if constexpr (std::is_same_v<TScale, TShiftScaler>)
            i = MixKernels().ConvertShifted(left, right, mix.Centre.data(), frames, scale.Shift, out, clipCount);
        else if constexpr (std::is_same_v<TScale, TScaler>)
            i = MixKernels().ConvertDivided(left, right, mix.Centre.data(), frames, scale.Divisor, out, clipCount);
        out += 4 * i;
    }
    TBlockSums sums;
    TBlockValues left;
    TBlockValues right;
    for (; i + ScaleBlock <= frames; i += ScaleBlock) {
        if constexpr (Sides) {
            for (size_t k = 0; k < ScaleBlock; ++k) sums[k] = mix.Left[i + k] + mix.Centre[i + k];
            clipCount += scale.Block(sums, left);
            for (size_t k = 0; k < ScaleBlock; ++k) sums[k] = mix.Right[i + k] + mix.Centre[i + k];
            clipCount += scale.Block(sums, right);
        } else {
            // Both sides carry the same value, and clip together.
            std::copy_n(mix.Centre.begin() + i, ScaleBlock, sums.begin());
            clipCount += 2 * scale.Block(sums, left);
            right = left;
        }
        for (size_t k = 0; k < ScaleBlock; ++k) out = WriteFrame<Mode>(out, left[k], right[k]);
    }
    for (; i < frames; ++i) {
        if constexpr (Sides) {
            const int32_t l = scale(mix.Left[i] + mix.Centre[i], clipCount);
            out = WriteFrame<Mode>(out, l, scale(mix.Right[i] + mix.Centre[i], clipCount));
        } else {
            int32_t clips = 0;
            const int32_t v = scale(mix.Centre[i], clips);
            clipCount += 2 * clips;
            out = WriteFrame<Mode>(out, v, v);
        }
    }
    return clipCount;
}

template <bool Sides, typename TScale>
int32_t ConvertRun(const TMixerScratch& mix, uint32_t frames, const TScale& scale, uint8_t mode, uint8_t* out) {
    switch (mode) {
        case OutputMono8: return ConvertRun<OutputMono8, Sides>(mix, frames, scale, out);
        case OutputStereo8: return ConvertRun<OutputStereo8, Sides>(mix, frames, scale, out);
        case OutputMono16: return ConvertRun<OutputMono16, Sides>(mix, frames, scale, out);
        default: return ConvertRun<OutputStereo16, Sides>(mix, frames, scale, out);
    }
}

template <typename TScale>
int32_t ConvertRun(const TMixerScratch& mix, uint32_t frames, const TScale& scale, bool sides, uint8_t mode,
                   uint8_t* out) {
    return sides ? ConvertRun<true>(mix, frames, scale, mode, out) : ConvertRun<false>(mix, frames, scale, mode, out);
}

// A host's gain on top of the divisor: the quotient is no longer bounded by
// the sum, so every block goes through the clipping path in double precision.
struct TGainScaler : TScaler {
    int32_t Block(const TBlockSums& sums, TBlockValues& out) const { return Wide(*this, sums, out); }
};

int32_t ConvertRun(const TMixerScratch& mix, uint32_t frames, int64_t divisor, double gain, bool sides, uint8_t mode,
                   uint8_t* out) {
    if (gain != 1.0) return ConvertRun(mix, frames, TGainScaler{{static_cast<double>(divisor) / gain}}, sides, mode, out);
    if ((divisor & (divisor - 1)) == 0) {
        int shift = 0;
        while ((int64_t{1} << shift) < divisor) ++shift;
        return ConvertRun(mix, frames, TShiftScaler{shift}, sides, mode, out);
    }
    return ConvertRun(mix, frames, TScaler{static_cast<double>(divisor)}, sides, mode, out);
}

// The run's sums as floats, before the 16-bit truncation and clipping: a
// full-scale 16-bit value is 1.0, and louder sums go beyond it. A separate
// pass, taken only when the host asks for floats.
void FloatRun(const TMixerScratch& mix, uint32_t frames, int64_t divisor, double gain, bool sides, bool stereo,
              float* out) {
    const double scale = gain / (static_cast<double>(divisor) * 32768.0);
    const auto value = [](uint64_t sum) { return static_cast<double>(static_cast<int64_t>(sum)); };
    for (uint32_t i = 0; i < frames; ++i) {
        const double centre = value(mix.Centre[i]);
        const double left = sides ? value(mix.Left[i]) + centre : centre;
        const double right = sides ? value(mix.Right[i]) + centre : centre;
        if (stereo) {
            *out++ = static_cast<float>(left * scale);
            *out++ = static_cast<float>(right * scale);
        } else {
            *out++ = static_cast<float>((left + right) * 0.5 * scale);
        }
    }
}

}  // namespace

TVoiceSource SourceOf(const Player& p, const TChannel& ch) {
    const TSample& s = p.Song.SampleTable[ch.Sample];
    // The channel's pointer is trusted only when it is the frame store of its
    // own sample: then the store's size is known.
    if (ch.SampleData == nullptr || ch.SampleData != s.SampleData) return {};
    return {ch.SampleData, s.Capacity};
}

uint32_t BytesPerFrame(uint8_t outputMode) {
    switch (outputMode) {
        case OutputMono8: return 1;
        case OutputStereo8:
        case OutputMono16: return 2;
        default: return 4;
    }
}

uint32_t FloatChannels(uint8_t outputMode) {
    return outputMode == OutputMono8 || outputMode == OutputMono16 ? 1 : 2;
}

int64_t MixDivisor(uint8_t amplificationIndex, uint8_t channelCount) {
    const int shift = 10 - std::min<int>(amplificationIndex, 10);
    return (int64_t{1} << shift) * std::max<int64_t>(channelCount, 1);
}

void MixBuffer(Player& p, uint8_t* destination) {
    MixFrames(p, destination, MixBufferBytes / BytesPerFrame(p.PlayState.OutputMode));
}

namespace {

// Settings only reach the player through SetPlaybackSettings, which makes
// the quality mixer's state; without it the design's mixing is all there is.
bool MixesByDesign(const Player& p) { return DesignMixing(p.Settings) || !p.Mix.Quality; }

// Clears a run's sums and mixes every voice into them; returns whether the
// left and right sums are in use (else only the centre ones).
bool MixRun(Player& p, const TMixRun& run, bool design, TActiveVoices& voices) {
    if (design && !p.Loading) FindActiveVoices(p, voices);
    // Left and right sums are cleared and read only when a voice uses them.
    const bool sides = !p.Loading && (!design || voices.Sides);
    if (sides) {
        std::fill_n(run.Left, run.Frames, 0);
        std::fill_n(run.Right, run.Frames, 0);
    }
    std::fill_n(run.Centre, run.Frames, 0);
    if (!p.Loading) {
        if (design)
            MixRunDesign(p, voices, run);
        else
            MixRunQuality(p, run);
    }
    return sides;
}

}  // namespace

void MixFramesUnheard(Player& p, uint32_t frames) {
    if (p.Loading) return;
    const bool design = MixesByDesign(p);
    TActiveVoices voices;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, MixRunFrames);
        MixRun(p, TMixRun{p.Mix.Left.data(), p.Mix.Right.data(), p.Mix.Centre.data(), n}, design, voices);
        done += n;
    }
}

void MixFrames(Player& p, uint8_t* destination, uint32_t totalFrames, float* floats) {
    TPlayState& ps = p.PlayState;
    const int64_t divisor = MixDivisor(p.AmplificationIndex, ps.ChannelCount);
    const uint8_t mode = ps.OutputMode;
    const uint32_t bytesPerFrame = BytesPerFrame(mode);
    const bool design = MixesByDesign(p);
    int32_t clipCount = 0;

    TActiveVoices voices;
    for (uint32_t done = 0; done < totalFrames;) {
        const uint32_t frames = std::min({totalFrames - done, FramesUntilTick(ps), MixRunFrames});
        const TMixRun run{p.Mix.Left.data(), p.Mix.Right.data(), p.Mix.Centre.data(), frames};
        const bool sides = MixRun(p, run, design, voices);
        clipCount += ConvertRun(p.Mix, frames, divisor, p.OutputGain, sides, mode, destination + done * bytesPerFrame);
        if (floats != nullptr) {
            const bool stereo = FloatChannels(mode) == 2;
            FloatRun(p.Mix, frames, divisor, p.OutputGain, sides, stereo, floats + done * FloatChannels(mode));
        }
        done += frames;
        // Ticks fall between frames: the run ends on the frame after which the
        // sequencer's test first passes, so one call here is the per-frame call.
        ps.FramesSinceTick += frames;
        CheckTick(p);
    }
    if (clipCount > 0) RaiseEvent(p, EventSaturation, clipCount, 0, SaturationText);
}

}  // namespace zq
