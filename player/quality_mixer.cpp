// Interpolated, ramped mixing of one run.
//
// A voice's frames are read straight from the sample store while every tap
// of the kernel lies where the store holds what really plays: inside the
// played region, away from the loop points. Near them, and on the frames of
// the loop events themselves, one frame at a time goes through the plain
// stepping rule and a small window of the frames that really play around
// the position: the loop start after a forward loop's end (and the loop end
// before its start, once the voice is inside the loop), the mirrored frames
// at a ping-pong turn, silence after an unlooped end and before the sample.
#include "player/quality_mixer.h"

#include <algorithm>
#include <cstdlib>

#include "player/interpolation.h"
#include "player/mix_kernels.h"
#include "player/player.h"
#include "player/voice_stepping.h"

namespace zq {

namespace {

constexpr uint64_t MicrosecondsPerSecond = 1000000;

int64_t FrameIndex(uint64_t pos) { return static_cast<int64_t>(pos >> PositionFractionBits) - PositionBias; }
int64_t PositionOfFrame(int64_t frame) {
    return static_cast<int64_t>(static_cast<uint64_t>(frame + PositionBias) << PositionFractionBits);
}

// The region a voice plays, in frames, with the store it reads.
struct TLoopView {
    const uint16_t* Data;
    int64_t Capacity;
    int64_t Start;
    int64_t End;
    uint8_t Mode;  // 0 none, 1 forward, 2 ping-pong
};

TLoopView ViewOf(const TChannel& ch, const TVoiceSource& src) {
    TLoopView v{src.Data, src.Capacity, FrameIndex(ch.LoopStartPos), FrameIndex(ch.LoopEndPos), 0};
    if (ch.LoopMode == LoopModeForward) v.Mode = 1;
    if (ch.LoopMode == LoopModePingPongForward || ch.LoopMode == LoopModePingPongBackward) v.Mode = 2;
    if (v.Mode != 0 && v.End - v.Start < 1) v.Mode = 0;
    return v;
}

// The frame that plays at index i for a voice now at frame `at`.
uint16_t PlayedFrame(const TLoopView& v, int64_t i, int64_t at) {
    if (v.Data == nullptr) return StoredZero;
    const bool inLoop = v.Mode != 0 && at >= v.Start;
    const int64_t length = v.End - v.Start;
    if (v.Mode == 1 && (i >= v.End || (inLoop && i < v.Start))) {
        i = v.Start + ((i - v.Start) % length + length) % length;
    } else if (v.Mode == 2 && (i >= v.End || (inLoop && i < v.Start))) {
        const int64_t t = ((i - v.Start) % (2 * length) + 2 * length) % (2 * length);
        i = t < length ? v.Start + t : v.Start + 2 * length - 1 - t;
    } else if (v.Mode == 0 && i >= v.End) {
        return StoredZero;
    }
    if (i < 0 || i >= v.Capacity) return StoredZero;
    return v.Data[i];
}

// Frames from the current position that can read the store directly and
// meet no loop event (capped by limit).
template <TInterpolation Mode>
uint32_t DirectFrames(const TChannel& ch, const TLoopView& v, uint32_t limit) {
    if (v.Data == nullptr || limit == 0) return 0;
    constexpr TTapSpan span = TapSpanOf(Mode);
    const uint32_t free = FramesBeforeEvent(ch, limit);
    if (free == 0) return 0;
    const uint64_t pos = ch.SamplePos;
    const uint64_t inc = ch.Increment;
    const int64_t high = std::min(v.End, v.Capacity) - span.After;  // frames below it may be read directly
    if (ch.LoopMode == LoopModePingPongBackward) {
        if (pos < inc) return 0;
        const int64_t first = FrameIndex(pos - inc);
        const int64_t low = v.Start + span.Before;
        if (first < low || first >= high) return 0;
        if (inc == 0) return free;
        const uint64_t frames = (pos - static_cast<uint64_t>(PositionOfFrame(low))) / inc;
        return static_cast<uint32_t>(std::min<uint64_t>(frames, free));
    }
    if (ch.LoopMode > LoopModePingPongForward) return 0;
    const int64_t first = FrameIndex(pos + inc);
    const bool preLoop = v.Mode == 0 || first < v.Start;
    const int64_t low = preLoop ? span.Before : v.Start + span.Before;
    const int64_t upper = (v.Mode != 0 && first < v.Start) ? std::min(high, v.Start) : high;
    if (first < low || first >= upper) return 0;
    if (inc == 0) return free;
    const uint64_t frames = (static_cast<uint64_t>(PositionOfFrame(upper)) - 1 - pos) / inc;
    return static_cast<uint32_t>(std::min<uint64_t>(frames, free));
}

inline void FinishRamp(TVoiceGain& g) {
    g.Left = static_cast<int64_t>(g.TargetLeft) << RampShift;
    g.Right = static_cast<int64_t>(g.TargetRight) << RampShift;
    g.StepLeft = g.StepRight = 0;
}

inline void StepGain(TVoiceGain& g) {
    g.Left += g.StepLeft;
    g.Right += g.StepRight;
    if (--g.Remaining == 0) FinishRamp(g);
}

// Where a stretch's values go. A voice whose volumes hold still is added
// with one product per frame where it can: into the centre sums when both
// sides are equal (every voice of a song played without separation), into
// one side when the other is silent (a voice panned fully to one side).
enum class TSpread : uint8_t { Ramped, Centre, LeftOnly, RightOnly, Sides };

TSpread SpreadOf(const TVoiceGain& g) {
    if (g.Remaining > 0) return TSpread::Ramped;
    const int64_t left = g.Left >> RampShift;
    const int64_t right = g.Right >> RampShift;
    if (left == right) return TSpread::Centre;
    if (right == 0) return TSpread::LeftOnly;
    if (left == 0) return TSpread::RightOnly;
    return TSpread::Sides;
}

// Reads go to data[frame - base]: the store itself (base 0) or a voice's
// copy of a short loop with its surroundings as they play. A backward
// stretch steps by the increment's two's complement, which moves the 32-bit
// position exactly as a subtraction does. The kernel makes a block of values
// at a time; the filter and the volume products follow over the block.
template <TInterpolation Mode, bool Filtered, TSpread Spread>
int32_t MixDirect(TChannel& ch, const uint16_t* data, int32_t base, TVoiceGain& g, const TMixRun& run, uint32_t first,
                  uint32_t count, const TMixKernels& kernels, const TKernelTables& tables) {
    uint32_t pos = ch.SamplePos;
    const uint32_t step = ch.LoopMode == LoopModePingPongBackward ? 0u - ch.Increment : ch.Increment;
    const int32_t offset = -static_cast<int32_t>(PositionBias) - base;
    // A nearest voice reads its own store (it needs no copies), whose guards
    // hold the seven frames after every direct frame that the in-store
    // kernels read along.
    constexpr bool inStore = Mode == TInterpolation::Nearest;
    const TBlockKernel kernel = inStore ? kernels.NearestInStore : kernels.Kernel<Mode>();
    int64_t left = g.Left;
    int64_t right = g.Right;
    const int64_t stepLeft = g.StepLeft;
    const int64_t stepRight = g.StepRight;
    int32_t last = 0;
    if constexpr (!Filtered && Spread != TSpread::Ramped) {
        const TMixStraight straight = inStore ? kernels.NearestInStoreStraight : kernels.Straight<Mode>();
        const int64_t l = left >> RampShift;
        const int64_t r = right >> RampShift;
        if constexpr (Spread == TSpread::Centre)
            ch.SamplePos = straight(data, offset, pos, step, count, tables, run.Centre + first, l, nullptr, 0, last);
        else if constexpr (Spread == TSpread::LeftOnly)
            ch.SamplePos = straight(data, offset, pos, step, count, tables, run.Left + first, l, nullptr, 0, last);
        else if constexpr (Spread == TSpread::RightOnly)
            ch.SamplePos = straight(data, offset, pos, step, count, tables, run.Right + first, r, nullptr, 0, last);
        else
            ch.SamplePos = straight(data, offset, pos, step, count, tables, run.Left + first, l, run.Right + first, r, last);
        return last;
    }
    std::array<int32_t, KernelBlockFrames> values;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, KernelBlockFrames);
        const uint32_t at = first + done;
        pos = kernel(data, offset, pos, step, n, tables, values.data());
        if constexpr (Filtered)
            for (uint32_t k = 0; k < n; ++k) values[k] = FilterFrame(ch, values[k]);
        if constexpr (Spread == TSpread::Centre) {
            kernels.Accumulate(run.Centre + at, values.data(), left >> RampShift, n);
        } else if constexpr (Spread == TSpread::LeftOnly) {
            kernels.Accumulate(run.Left + at, values.data(), left >> RampShift, n);
        } else if constexpr (Spread == TSpread::RightOnly) {
            kernels.Accumulate(run.Right + at, values.data(), right >> RampShift, n);
        } else if constexpr (Spread == TSpread::Sides) {
            kernels.Accumulate(run.Left + at, values.data(), left >> RampShift, n);
            kernels.Accumulate(run.Right + at, values.data(), right >> RampShift, n);
        } else {
            for (uint32_t k = 0; k < n; ++k) {
                run.Left[at + k] += static_cast<uint64_t>((left >> RampShift) * values[k]);
                run.Right[at + k] += static_cast<uint64_t>((right >> RampShift) * values[k]);
                left += stepLeft;
                right += stepRight;
            }
        }
        last = values[n - 1];
        done += n;
    }
    ch.SamplePos = pos;
    if constexpr (Spread == TSpread::Ramped) {
        g.Left = left;
        g.Right = right;
        g.Remaining -= count;
        if (g.Remaining == 0) FinishRamp(g);
    }
    return last;
}

template <TInterpolation Mode, bool Filtered>
int32_t MixDirectStretch(TChannel& ch, const uint16_t* data, int32_t base, TVoiceGain& g, const TMixRun& run,
                         uint32_t first, uint32_t count, const TMixKernels& k, const TKernelTables& t) {
    switch (SpreadOf(g)) {
        case TSpread::Ramped: return MixDirect<Mode, Filtered, TSpread::Ramped>(ch, data, base, g, run, first, count, k, t);
        case TSpread::Centre: return MixDirect<Mode, Filtered, TSpread::Centre>(ch, data, base, g, run, first, count, k, t);
        case TSpread::LeftOnly:
            return MixDirect<Mode, Filtered, TSpread::LeftOnly>(ch, data, base, g, run, first, count, k, t);
        case TSpread::RightOnly:
            return MixDirect<Mode, Filtered, TSpread::RightOnly>(ch, data, base, g, run, first, count, k, t);
        default: return MixDirect<Mode, Filtered, TSpread::Sides>(ch, data, base, g, run, first, count, k, t);
    }
}

// A loop this short is copied once per run, with the frames that play
// around it, so that a voice inside it reads directly right up to its
// loop events instead of going frame by frame near every wrap or turn.
constexpr int64_t MaxCopiedLoop = 256;
using TLoopCopy = std::array<uint16_t, MaxCopiedLoop + MaxTapsBefore + MaxTapsAfter>;

bool InsideCopiableLoop(const TChannel& ch, const TLoopView& v) {
    return v.Data != nullptr && v.Mode != 0 && v.End - v.Start <= MaxCopiedLoop && FrameIndex(ch.SamplePos) >= v.Start;
}

void CopyLoop(const TLoopView& v, TLoopCopy& copy) {
    const int64_t first = v.Start - MaxTapsBefore;
    const int64_t frames = v.End - v.Start + MaxTapsBefore + MaxTapsAfter;
    for (int64_t j = 0; j < frames; ++j) copy[static_cast<size_t>(j)] = PlayedFrame(v, first + j, v.Start);
}

// The first frames of a sample, or of its loop for a voice inside the loop,
// with what plays before them (silence, or the loop's end), copied when a
// voice is there: every note starts at its sample's first frame, where the
// taps before the position cannot read the store, and a slow voice would
// otherwise go frame by frame for many frames until they all can.
constexpr int64_t HeadFrames = 64;
constexpr int64_t HeadSlack = 16;  // frames held beyond those the taps reach
using THeadCopy = std::array<uint16_t, MaxTapsBefore + HeadFrames + HeadSlack>;
// Below this many frames a copy costs more than it saves.
constexpr uint32_t LeastHeadFrames = 4;

// Where the head copy of a voice starts: its loop's start inside the loop, else the sample's.
int64_t HeadOrigin(const TChannel& ch, const TLoopView& v) {
    return v.Mode != 0 && FrameIndex(ch.SamplePos) >= v.Start ? v.Start : 0;
}

// Frames from the current position whose taps all lie in the head copy and
// meet no loop event (capped by limit); 0 where the copy does not serve.
template <TInterpolation Mode>
uint32_t HeadFramesOf(const TChannel& ch, const TLoopView& v, int64_t origin, uint32_t limit) {
    if (v.Data == nullptr || limit == 0 || ch.LoopMode > LoopModePingPongForward) return 0;
    constexpr TTapSpan span = TapSpanOf(Mode);
    const uint64_t pos = ch.SamplePos;
    const uint64_t inc = ch.Increment;
    const int64_t first = FrameIndex(pos + inc);
    if (first < origin || first >= origin + span.Before) return 0;
    int64_t upper = origin + HeadFrames - span.After;
    // Before its loop a voice reads the frames after the loop's start as they
    // are, until it enters the loop (then the taps before it wrap).
    if (v.Mode != 0 && origin < v.Start) upper = std::min(upper, v.Start);
    if (first >= upper) return 0;
    const uint32_t free = FramesBeforeEvent(ch, limit);
    if (free == 0 || inc == 0) return free;
    const uint64_t frames = (static_cast<uint64_t>(PositionOfFrame(upper)) - 1 - pos) / inc;
    return static_cast<uint32_t>(std::min<uint64_t>(frames, free));
}

void CopyHead(const TLoopView& v, int64_t origin, int64_t at, THeadCopy& copy) {
    for (size_t j = 0; j < copy.size(); ++j)
        copy[j] = PlayedFrame(v, origin - MaxTapsBefore + static_cast<int64_t>(j), at);
}

struct TVoiceResult {
    bool Ended = false;     // ran off its sample's end
    uint32_t EndFrame = 0;  // the frame of the run at which it ended
    int32_t Last = 0;       // the last value it gave
};

// Mixes a voice over frames [first, first + count) of the run. A voice with
// no volume and no ramp left only moves on.
template <TInterpolation Mode>
TVoiceResult MixVoiceQuality(const Player& p, TChannel& ch, TVoiceGain& g, const TMixRun& run, uint32_t first,
                             uint32_t count) {
    TVoiceResult result;
    const TVoiceSource src = SourceOf(p, ch);
    const uint32_t end = first + count;
    uint32_t i = first;
    TLoopCopy copy;
    bool copied = false;  // the loop points hold for the run, so one copy serves it
    THeadCopy head;
    const TKernelTables tables = KernelTables<Mode>();
    const TMixKernels& kernels = MixKernels();
    while (i < end && ch.Active) {
        if (g.Remaining == 0 && g.Left == 0 && g.Right == 0) {
            AdvanceSilent(ch, end - i);
            break;
        }
        const TLoopView view = ViewOf(ch, src);
        const uint16_t* data = src.Data;
        int32_t base = 0;
        uint32_t n = 0;
        if constexpr (Mode != TInterpolation::Nearest) {
            if (InsideCopiableLoop(ch, view)) {
                if (!copied) CopyLoop(view, copy);
                copied = true;
                data = copy.data();
                base = static_cast<int32_t>(view.Start - MaxTapsBefore);
                // Inside the loop every tap of a frame before the next event lies in the copy.
                n = FramesBeforeEvent(ch, end - i);
            } else {
                n = DirectFrames<Mode>(ch, view, end - i);
                if (n == 0) {
                    const int64_t origin = HeadOrigin(ch, view);
                    const uint32_t headed = HeadFramesOf<Mode>(ch, view, origin, end - i);
                    if (headed >= LeastHeadFrames) {
                        CopyHead(view, origin, FrameIndex(ch.SamplePos), head);
                        data = head.data();
                        base = static_cast<int32_t>(origin - MaxTapsBefore);
                        n = headed;
                    }
                }
            }
        } else {
            n = DirectFrames<Mode>(ch, view, end - i);
        }
        if (g.Remaining > 0) n = std::min(n, g.Remaining);
        if (n > 0) {
            result.Last = ch.FilterOn ? MixDirectStretch<Mode, true>(ch, data, base, g, run, i, n, kernels, tables)
                                      : MixDirectStretch<Mode, false>(ch, data, base, g, run, i, n, kernels, tables);
            i += n;
            continue;
        }
        StepPosition(ch);
        if (!ch.Active) {
            result.Ended = true;
            result.EndFrame = i;
            break;
        }
        const int64_t at = FrameIndex(ch.SamplePos);
        std::array<uint16_t, WindowFrames> window{};
        for (int32_t k = 0; k < WindowFrames; ++k)
            window[static_cast<size_t>(k)] = PlayedFrame(view, at + k - MaxTapsBefore, at);
        int32_t v = Interpolate<Mode>(window.data() + MaxTapsBefore, ch.SamplePos & ((1u << PositionFractionBits) - 1),
                                      tables);
        if (ch.FilterOn) v = FilterFrame(ch, v);
        run.Left[i] += static_cast<uint64_t>((g.Left >> RampShift) * v);
        run.Right[i] += static_cast<uint64_t>((g.Right >> RampShift) * v);
        if (g.Remaining > 0) StepGain(g);
        result.Last = v;
        ++i;
    }
    return result;
}

TVoiceResult MixVoiceBySetting(const Player& p, TChannel& ch, TVoiceGain& g, const TMixRun& run, uint32_t first,
                               uint32_t count) {
    switch (p.Settings.Interpolation) {
        case TInterpolation::Linear: return MixVoiceQuality<TInterpolation::Linear>(p, ch, g, run, first, count);
        case TInterpolation::Cubic: return MixVoiceQuality<TInterpolation::Cubic>(p, ch, g, run, first, count);
        case TInterpolation::Sinc: return MixVoiceQuality<TInterpolation::Sinc>(p, ch, g, run, first, count);
        default: return MixVoiceQuality<TInterpolation::Nearest>(p, ch, g, run, first, count);
    }
}

void StartRamp(TVoiceGain& g, int32_t left, int32_t right, uint32_t rise, uint32_t fall) {
    g.TargetLeft = left;
    g.TargetRight = right;
    const int64_t now = std::llabs(g.Left >> RampShift) + std::llabs(g.Right >> RampShift);
    const int64_t next = std::llabs(int64_t{left}) + std::llabs(int64_t{right});
    const uint32_t frames = next > now ? rise : fall;
    g.StepLeft = ((static_cast<int64_t>(left) << RampShift) - g.Left) / frames;
    g.StepRight = ((static_cast<int64_t>(right) << RampShift) - g.Right) / frames;
    g.Remaining = frames;
}

TGhost* FreeGhost(TQualityState& q) {
    for (TGhost& g : q.Ghosts)
        if (!g.Used) return &g;
    return nullptr;  // every slot busy: this one voice stops with a step
}

void FadeOut(TVoiceGain& g, uint32_t fall) {
    g.TargetLeft = g.TargetRight = 0;
    g.StepLeft = -g.Left / fall;
    g.StepRight = -g.Right / fall;
    g.Remaining = fall;
}

void MixGhost(const Player& p, TGhost& ghost, const TMixRun& run, uint32_t first) {
    if (first >= run.Frames) return;
    const uint32_t count = std::min(run.Frames - first, ghost.Gain.Remaining);
    if (ghost.Hold) {
        for (uint32_t i = first; i < first + count; ++i) {
            run.Left[i] += static_cast<uint64_t>((ghost.Gain.Left >> RampShift) * ghost.HoldValue);
            run.Right[i] += static_cast<uint64_t>((ghost.Gain.Right >> RampShift) * ghost.HoldValue);
            StepGain(ghost.Gain);
        }
    } else {
        MixVoiceBySetting(p, ghost.Voice, ghost.Gain, run, first, count);
    }
    if (ghost.Gain.Remaining == 0 || (!ghost.Hold && !ghost.Voice.Active)) ghost.Used = false;
}

// A background record that now carries the voice a ghost is playing takes
// the ghost's level over instead of starting from silence.
bool AdoptGhost(TQualityState& q, const TChannel& ch, TVoiceGain& gain) {
    for (TGhost& g : q.Ghosts) {
        if (!g.Used || !g.Fresh || g.Hold || g.Voice.SampleData != ch.SampleData || g.Voice.SamplePos != ch.SamplePos) continue;
        gain.Left = g.Gain.Left;
        gain.Right = g.Gain.Right;
        gain.Remaining = 0;
        g.Used = false;
        return true;
    }
    return false;
}

void Prime(Player& p) {
    TQualityState& q = *p.Mix.Quality;
    for (size_t c = 0; c < p.Channels.size(); ++c) {
        const TChannel& ch = p.Channels[c];
        // A record without a voice whose track holds nothing is primed
        // already: what follows would write the same. (A seek or a load
        // primes, and the 256 tracks are six times a voice's state each.)
        if (!ch.Active && !q.Held[c]) continue;
        TVoiceTrack& t = q.Tracks[c];
        const bool sounds = VoiceSounds(ch);
        t.Gain = TVoiceGain{};
        t.Gain.TargetLeft = sounds ? ch.LeftVolume : 0;
        t.Gain.TargetRight = sounds ? ch.RightVolume : 0;
        FinishRamp(t.Gain);
        t.Live = false;
        q.Held[c] = !(t.Gain == TVoiceGain{});
    }
    for (TGhost& g : q.Ghosts) g.Used = false;
    q.Primed = true;
}

}  // namespace

uint32_t RampFrames(uint32_t microseconds, uint32_t mixRate) {
    const uint64_t frames = static_cast<uint64_t>(microseconds) * mixRate / MicrosecondsPerSecond;
    return static_cast<uint32_t>(std::max<uint64_t>(frames, 1));
}

void MixRunQuality(Player& p, const TMixRun& run) {
    TQualityState& q = *p.Mix.Quality;
    if (!q.Primed) Prime(p);
    const bool ramping = p.Settings.Ramping;
    const uint32_t rise = RampFrames(RampRiseMicroseconds, p.MixRate);
    const uint32_t fall = RampFrames(RampFallMicroseconds, p.MixRate);

    for (TGhost& g : q.Ghosts)
        if (g.Used && !g.Fresh) MixGhost(p, g, run, 0);

    for (size_t c = 0; c < p.Channels.size(); ++c) {
        TChannel& ch = p.Channels[c];
        TVoiceTrack& t = q.Tracks[c];
        // Most records carry no voice and nothing is left of their last one:
        // all that follows would leave them as they are.
        if (!ch.Active && !q.Held[c]) continue;
        const bool sounds = VoiceSounds(ch);
        const int32_t left = sounds ? ch.LeftVolume : 0;
        const int32_t right = sounds ? ch.RightVolume : 0;
        if (ramping) {
            const TChannel& was = t.Snapshot;
            if (t.Live && (!ch.Active || ch.SampleData != was.SampleData || ch.SamplePos != was.SamplePos)) {
                // The record's old voice is gone: it fades out on its own.
                if (TGhost* g = FreeGhost(q)) {
                    *g = TGhost{true, false, 0, was, t.Gain, true, 0};
                    FadeOut(g->Gain, fall);
                }
                t.Gain = TVoiceGain{};
            }
            if (!t.Live && sounds && t.Gain.Left == 0 && t.Gain.Right == 0) AdoptGhost(q, ch, t.Gain);
            if (left != t.Gain.TargetLeft || right != t.Gain.TargetRight) StartRamp(t.Gain, left, right, rise, fall);
        } else {
            t.Gain.TargetLeft = left;
            t.Gain.TargetRight = right;
            FinishRamp(t.Gain);
            t.Gain.Remaining = 0;
        }
        t.Live = false;
        if (!ch.Active) {
            q.Held[c] = !(t.Gain == TVoiceGain{});
            continue;
        }

        const TVoiceResult r = MixVoiceBySetting(p, ch, t.Gain, run, 0, run.Frames);
        if (r.Ended && ramping && r.Last != 0) {
            if (TGhost* g = FreeGhost(q)) {
                *g = TGhost{true, true, r.Last, TChannel{}, t.Gain, true, r.EndFrame};
                FadeOut(g->Gain, fall);
            }
        }
        if (!ch.Active) t.Gain = TVoiceGain{};
        t.Live = ramping && ch.Active && (t.Gain.Left != 0 || t.Gain.Right != 0);
        if (t.Live) t.Snapshot = ch;
        q.Held[c] = t.Live || !(t.Gain == TVoiceGain{});
    }

    for (TGhost& g : q.Ghosts) {
        if (!g.Used || !g.Fresh) continue;
        g.Fresh = false;
        MixGhost(p, g, run, g.StartFrame);
    }
}

}  // namespace zq
