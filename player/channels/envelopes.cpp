// Instrument start, envelopes and fade per tick, key-off, note fade and the
// background voices of new-note actions and duplicate checks.
#include "player/channels/envelopes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "player/channels/final_volume.h"
#include "player/effects/note_control_effects.h"
#include "player/float_to_int.h"
#include "player/player.h"

namespace zq {

namespace {

constexpr int64_t FullFadeVolume = FullFade;
constexpr uint8_t FullEnvelopeLevel = 64;
// A voice that MoveToBackground only keeps for a few ticks, so that a cut or
// retriggered note does not click, fades at twice its step.
constexpr int64_t DeclickRate = 2;
// ChooseVirtualChannel: a pattern channel that already owns more than this
// many virtual channels only ever reuses its own.
constexpr int OwnedChannelLimit = 4;
constexpr uint32_t NoCandidateScore = 64u * 65536u;
constexpr uint32_t NoCandidatePos = 0xFFFFFF;

// Fade arithmetic saturates: fade-out values come from files, and a wild one
// must not overflow the 64-bit level.
int64_t SaturatingSubtract(int64_t level, int64_t step, int64_t rate) {
    int64_t amount = 0;
    if (__builtin_mul_overflow(step, rate, &amount)) amount = step > 0 ? INT64_MAX : INT64_MIN;
    int64_t result = 0;
    if (__builtin_sub_overflow(level, amount, &result)) result = amount > 0 ? INT64_MIN : INT64_MAX;
    return result;
}

// One envelope of a channel together with the instrument data it runs over.
// Volume and panning envelopes differ only in field widths.
template <typename TickT, typename ValueT, typename LevelT>
struct TEnvelopeView {
    uint8_t& Active;
    uint8_t& Held;
    uint8_t& Sustain;
    uint16_t& Pos;
    int8_t& Step;
    uint8_t& Point;
    uint8_t& Next;
    LevelT& Level;
    const std::array<TickT, EnvelopePoints>& Tick;
    const std::array<ValueT, EnvelopePoints>& Value;
    uint8_t SustainPoint;
    uint8_t LoopOn;
    uint16_t LoopStart;
    uint16_t LoopEnd;
    uint8_t PointCount;
};

template <typename TickT, typename ValueT, typename LevelT>
void StepEnvelope(TEnvelopeView<TickT, ValueT, LevelT> e) {
    if (e.Active != 1 || e.Held != 0) return;
    // Point indexes come from files (counts, loop and sustain points) and
    // from effects; every read stays among the points in use, and an index at
    // or past the last point counts as the end.
    const int count = std::min<int>(e.PointCount, EnvelopePoints);
    if (count == 0) return;
    const int last = count - 1;
    auto at = [last](uint8_t index) { return static_cast<size_t>(std::min<int>(index, last)); };

    e.Pos = static_cast<uint16_t>(e.Pos + e.Step);
    const int32_t t0 = e.Tick[at(e.Point)];
    const int32_t t1 = e.Tick[at(e.Next)];
    const int32_t u0 = e.Value[at(e.Point)];
    const int32_t u1 = e.Value[at(e.Next)];
    const auto a = static_cast<uint16_t>(e.Pos - t0);
    const auto span = static_cast<uint16_t>(t1 - t0 + 1);
    if (span != 0) {
        const double level = static_cast<double>(a * u1) / span + (1.0 - static_cast<double>(a) / span) * u0;
        // Inside a segment the level lies between its two points; a position
        // before the first point's tick would extrapolate, so keep the field's range.
        e.Level = NearestInteger<LevelT>(level);
    }
    if (e.Pos != t1) return;

    const bool atLast = e.Next >= last;
    if (e.Sustain == 1 && e.Next == e.SustainPoint) {
        e.Held = 1;
        e.Sustain = 0;
        if (!atLast) {
            ++e.Point;
            ++e.Next;
            return;
        }
        // Sustain on the last point: there is no segment after it, so after
        // the release the envelope does what its end does (loop or stay)
        // instead of running into points the instrument never filled.
    }
    if (e.Next == e.LoopEnd && e.LoopOn) {
        e.Point = static_cast<uint8_t>(e.LoopStart);
        e.Next = static_cast<uint8_t>(e.LoopStart + 1);
        e.Pos = static_cast<uint16_t>(e.Tick[at(e.Point)]);
    } else if (atLast) {
        e.Step = 0;
    } else {
        ++e.Point;
        ++e.Next;
    }
}

// True when neither envelope of the record moves on a tick.
bool EnvelopesStill(const TChannel& ch) {
    const bool volumeStill = ch.VolEnvActive != 1 || ch.VolEnvHeld != 0;
    const bool panStill = ch.PanEnvActive != 1 || ch.PanEnvHeld != 0;
    return volumeStill && panStill;
}

void AdvanceFade(Player& p, uint8_t channel) {
    TChannel& ch = p.Channels[channel];
    if (ch.FadeVolume <= ch.FadeStep) {
        ch.Active = 0;
        return;
    }
    // A background voice left by a new-note action (continue, note off, note
    // fade) is the old note ringing on: it keeps its envelopes and fades at
    // its instrument's own rate, like the note it was on its pattern channel.
    // Only the short declick fade of a moved or cut voice runs faster.
    const bool background = channel >= p.PlayState.ChannelCount;
    const bool ringsOn = ch.NewNoteAction == NnaContinue || ch.NewNoteAction == NnaNoteOff ||
                         ch.NewNoteAction == NnaNoteFade;
    ch.FadeVolume = SaturatingSubtract(ch.FadeVolume, ch.FadeStep, background && !ringsOn ? DeclickRate : 1);
}

int64_t FadeOutOf(const Player& p, const TChannel& ch) { return InstrumentRecord(p, ch.Instrument).FadeOut; }

uint32_t Score(const TChannel& ch) {
    uint32_t score = ch.FadeStep == 0 ? uint32_t{ch.Volume} * 65536u
                                      : uint32_t{ch.Volume} * static_cast<uint32_t>(static_cast<uint64_t>(ch.FadeVolume));
    if (ch.ActiveLoopType != 0) score >>= 1;
    return score;
}

// The first candidate with a fade level of 0, else the lowest-scoring one.
template <typename Pred>
uint8_t PickCandidate(const Player& p, int first, Pred isCandidate) {
    const int end = VoiceEnd(p);
    for (int v = first; v < end; ++v)
        if (isCandidate(v) && p.Channels[static_cast<size_t>(v)].FadeVolume == 0) return static_cast<uint8_t>(v);
    uint8_t best = 0;
    uint32_t bestScore = NoCandidateScore;
    uint32_t bestPos = NoCandidatePos;
    for (int v = first; v < end; ++v) {
        if (!isCandidate(v)) continue;
        const TChannel& c = p.Channels[static_cast<size_t>(v)];
        const uint32_t score = Score(c);
        if (score < bestScore || (score == bestScore && c.VolEnvPos > bestPos)) {
            best = static_cast<uint8_t>(v);
            bestScore = score;
            bestPos = c.VolEnvPos;
        }
    }
    return best;
}

}  // namespace

const TInstrument& InstrumentRecord(const Player& p, uint32_t instrument) {
    return p.Song.InstrumentTable[instrument < static_cast<uint32_t>(MaxInstruments) ? instrument : 0];
}

void StartInstrument(Player& p, uint8_t channel, TStartMode mode) {
    if (!p.SongReady) return;
    TChannel& ch = p.Channels[channel];
    const TInstrument& ins = InstrumentRecord(p, ch.Instrument);
    if (mode == TStartMode::Full) {
        ch.Active = 1;
        ch.SamplePos = SampleStartPos;
        ch.SustainLoopOn = 0;
        ch.SustainLoopApplied = 0;
        ch.NewNoteAction = ins.NewNoteAction;
    }
    ch.DuplicateCheckType = ins.DuplicateCheckType;
    ch.DuplicateCheckAction = ins.DuplicateCheckAction;
    // Bit 7 marks a value the instrument sets; 255 means "no setting".
    if ((ins.FilterCutoff & 0x80) != 0 && ins.FilterCutoff != 255) ch.Cutoff = (ins.FilterCutoff & 127) * 2;
    if ((ins.FilterResonance & 0x80) != 0 && ins.FilterResonance != 255) ch.Resonance = (ins.FilterResonance & 127) * 2;
    ch.FadeVolume = FullFadeVolume;
    ch.FadeStep = 0;

    // An envelope needs two points to run; with fewer it is off.
    ch.VolEnvPoint = 0;
    ch.VolEnvNext = 1;
    ch.VolEnvPos = 0;
    ch.VolEnvStep = 1;
    ch.VolEnvHeld = 0;
    ch.VolEnvActive = ins.VolEnvOn != 0 && ins.VolPointCount >= 2 ? 1 : 0;
    ch.VolEnvSustain = ins.VolSustainOn;
    ch.VolEnvLevel = ch.VolEnvActive ? ins.VolEnvValue[0] : FullEnvelopeLevel;
    if (ins.VolSustainPoint == 0 && ins.VolSustainOn) {
        ch.VolEnvHeld = 1;
        ch.VolEnvSustain = 0;
    }

    ch.PanEnvPoint = 0;
    ch.PanEnvNext = 1;
    ch.PanEnvPos = 0;
    ch.PanEnvStep = 1;
    ch.PanEnvHeld = 0;
    ch.PanEnvActive = ins.PanEnvOn != 0 && ins.PanPointCount >= 2 ? 1 : 0;
    ch.PanEnvSustain = ins.PanSustainOn;
    ch.PanEnvLevel = ch.PanEnvActive ? ins.PanEnvValue[0] : int8_t{0};
    if (ins.PanSustainPoint == 0 && ins.PanSustainOn) {
        ch.PanEnvHeld = 1;
        ch.PanEnvSustain = 0;
    }
}

void AdvanceEnvelopes(Player& p, uint8_t channel) {
    if (!p.SongReady) return;
    AdvanceFade(p, channel);
    TChannel& ch = p.Channels[channel];
    // Neither envelope runs (every MOD and S3M voice, most others): nothing
    // below would change, and every voice comes here every tick.
    if (EnvelopesStill(ch)) return;
    const TInstrument& ins = InstrumentRecord(p, ch.Instrument);
    StepEnvelope(TEnvelopeView<uint8_t, uint8_t, uint8_t>{
        ch.VolEnvActive, ch.VolEnvHeld, ch.VolEnvSustain, ch.VolEnvPos, ch.VolEnvStep, ch.VolEnvPoint, ch.VolEnvNext,
        ch.VolEnvLevel, ins.VolEnvTick, ins.VolEnvValue, ins.VolSustainPoint, ins.VolLoopOn, ins.VolLoopStart,
        ins.VolLoopEnd, ins.VolPointCount});
    StepEnvelope(TEnvelopeView<uint16_t, int8_t, int8_t>{
        ch.PanEnvActive, ch.PanEnvHeld, ch.PanEnvSustain, ch.PanEnvPos, ch.PanEnvStep, ch.PanEnvPoint, ch.PanEnvNext,
        ch.PanEnvLevel, ins.PanEnvTick, ins.PanEnvValue, ins.PanSustainPoint, ins.PanLoopOn, ins.PanLoopStart,
        ins.PanLoopEnd, ins.PanPointCount});
}

namespace {

// True when AdvanceEnvelopes would leave the record exactly as it is.
bool EnvelopeStepIsIdle(const Player& p, int channel) {
    const TChannel& ch = p.Channels[static_cast<size_t>(channel)];
    if (ch.Active) return false;
    const bool fadeStill = ch.FadeVolume <= ch.FadeStep || ch.FadeStep == 0;
    return fadeStill && EnvelopesStill(ch);
}

// True when no per-tick step can change the record and no pattern channel
// counts it among its virtual channels: everything that walks the records
// passes over it, or (looking for a free record) takes the first such one.
bool Inert(const Player& p, int channel) {
    const uint16_t owner = p.Channels[static_cast<size_t>(channel)].ParentChannel;
    return EnvelopeStepIsIdle(p, channel) && (owner == 0 || owner > MaxChannels);
}

// A record above the pattern channels gets a voice: walks must reach it now.
void TakeVoice(Player& p, int channel) {
    p.VoiceLimit = static_cast<uint16_t>(std::max<int>(p.VoiceLimit, channel + 1));
}

}  // namespace

int VoiceEnd(const Player& p) {
    return std::clamp<int>(std::max<int>(p.VoiceLimit, p.PlayState.ChannelCount), 0, MaxChannels);
}

void FindVoiceLimit(Player& p) {
    int limit = MaxChannels;
    while (limit > p.PlayState.ChannelCount && Inert(p, limit - 1)) --limit;
    p.VoiceLimit = static_cast<uint16_t>(limit);
}

void AdvanceAllEnvelopes(Player& p) {
    if (!p.SongReady) return;
    const int end = VoiceEnd(p);
    for (int c = 0; c < end; ++c)
        if (!EnvelopeStepIsIdle(p, c)) AdvanceEnvelopes(p, static_cast<uint8_t>(c));
}

void KeyOff(Player& p, uint8_t channel) {
    TChannel& ch = p.Channels[channel];
    ch.VolEnvHeld = ch.VolEnvSustain = 0;
    ch.PanEnvHeld = ch.PanEnvSustain = 0;
    ch.SustainLoopOn = 0;
    ch.SustainLoopApplied = 1;
    UpdateLoopPoints(p);
}

void NoteFade(Player& p, uint8_t channel) {
    const TInstrument& ins = InstrumentRecord(p, p.Channels[channel].Instrument);
    if (ins.VolEnvOn == 0 && p.ModuleType != mtIt) {
        // Without an envelope there is nothing to release: the note is cut,
        // as the note-cut command does it (on the first tick of a row only).
        NoteCutEffect(p, channel, 0);
        return;
    }
    // IT releases the note and starts the instrument's fade-out whether or
    // not it has a volume envelope; with a fade-out of 0 the note rings on
    // with its sustain loop released.
    KeyOff(p, channel);
    p.Channels[channel].FadeStep = ins.FadeOut;
}

void MoveToBackground(Player& p, uint8_t channel) {
    for (int v = p.PlayState.ChannelCount; v < MaxChannels; ++v) {
        TChannel& target = p.Channels[static_cast<size_t>(v)];
        if (target.Active) continue;
        target = p.Channels[channel];
        TakeVoice(p, v);
        target.FadeStep = BackgroundFadeStep;
        // This copy only covers the old note's end for a moment: it fades
        // out by the declick rule, whatever the instrument's new-note action.
        target.NewNoteAction = NnaCut;
        return;
    }
}

uint8_t ChooseVirtualChannel(Player& p, uint8_t channel) {
    const int first = p.PlayState.ChannelCount;
    const uint16_t owner = static_cast<uint16_t>(channel + 1);
    int owned = 0;
    const int end = VoiceEnd(p);
    for (int v = first; v < end; ++v)
        if (p.Channels[static_cast<size_t>(v)].ParentChannel == owner) ++owned;

    if (owned > OwnedChannelLimit)
        return PickCandidate(p, first, [&](int v) { return p.Channels[static_cast<size_t>(v)].ParentChannel == owner; });

    for (int v = first; v < MaxChannels; ++v)
        if (!p.Channels[static_cast<size_t>(v)].Active) return static_cast<uint8_t>(v);
    if (p.Channels[channel].FadeVolume == 0) return 0;
    return PickCandidate(p, first, [](int) { return true; });
}

void NewNoteCheck(Player& p, uint8_t channel, uint16_t instrument, uint16_t note) {
    constexpr uint16_t HighestCheckedNote = 128;
    if (note > HighestCheckedNote) note = NoteNone;
    if (note == NoteNone) return;
    TChannel& ch = p.Channels[channel];

    uint32_t sample = ch.Sample;
    uint32_t inst = ch.Instrument;
    if (instrument != 0) {
        inst = instrument;
        const TInstrument& ins = InstrumentRecord(p, inst);
        const uint8_t mapped = ins.SampleMap[note - 1u];
        if (mapped != 0) sample = mapped;
        // Taken as it is, unlike the note trigger: 254 and 255 then match no voice.
        note = ins.NoteMap[note - 1u];
    }
    if (ch.Instrument == 0) return;

    // Duplicate check over this channel's own voices only.
    const int end = VoiceEnd(p);
    for (int i = channel; i < end; ++i) {
        TChannel& voice = p.Channels[static_cast<size_t>(i)];
        const bool mine = i == channel || (i >= p.PlayState.ChannelCount && voice.ParentChannel == channel + 1);
        if (!mine || !voice.Active) continue;
        bool match = false;
        switch (voice.DuplicateCheckType) {
            case DctNote: match = note != 0 && voice.Note == note && voice.Instrument == inst; break;
            case DctSample: match = sample != 0 && voice.Sample == sample; break;
            case DctInstrument: match = voice.Instrument == inst; break;
            default: break;
        }
        if (!match) continue;
        switch (voice.DuplicateCheckAction) {
            case DcaCut: voice.FadeVolume = 0; break;
            case DcaNoteOff: NoteFade(p, static_cast<uint8_t>(i)); break;
            case DcaNoteFade: voice.FadeStep = FadeOutOf(p, voice); break;
            default: break;
        }
        if (voice.Volume == 0) {
            voice.FadeVolume = 0;
            voice.FadeStep = FadeOutOf(p, voice);
        }
    }

    if (ch.Volume == 0 || !ch.Active) return;
    const uint8_t v = ChooseVirtualChannel(p, channel);
    if (v == 0) return;
    TChannel& bg = p.Channels[v];
    bg = ch;
    TakeVoice(p, v);
    bg.ParentChannel = static_cast<uint16_t>(channel + 1);
    bg.Effect = 0;  // a background voice runs no effect
    switch (ch.NewNoteAction) {
        case NnaCut: bg.FadeVolume = 0; break;
        case NnaNoteOff: NoteFade(p, v); break;
        case NnaNoteFade: bg.FadeStep = FadeOutOf(p, bg); break;
        default: break;
    }
    if (bg.Volume == 0) {
        bg.FadeVolume = 0;
        bg.FadeStep = FadeOutOf(p, bg);
    }
    ch.Active = 0;  // the note trigger starts it again
}

}  // namespace zq
