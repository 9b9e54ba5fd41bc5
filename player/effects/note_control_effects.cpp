// Note control effects: they act on the sounding note itself. Sample offsets
// and retriggers move the playing position, note cut and delay silence or
// hold back the note, key off releases it, code 30 moves its volume envelope,
// S7y changes what the next note does to it, and Z sets its filter.
#include "player/effects/note_control_effects.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "player/channels/channel.h"
#include "player/channels/envelopes.h"
#include "player/channels/pitch.h"
#include "player/channels/row_processing.h"
#include "player/effects/effect_common.h"
#include "player/player.h"

namespace zq {

namespace {

constexpr int32_t MaxVolume = 64;
constexpr uint32_t OffsetUnitFrames = 256;   // O counts in pages of 256 frames
constexpr int HighOffsetShift = 28;          // SAy sets bits 28..31: y × 65536 frames
constexpr uint8_t LastRowNote = 249;         // raw note bytes above this are note-off and friends

// Retrigger with volume change, by the high nibble of the memory.
enum class TRetrigChange : uint8_t { None, Add, Scale };
struct TRetrigStep {
    TRetrigChange Kind;
    int32_t Amount;   // added for Add; numerator for Scale
    int32_t Divisor;  // for Scale
};
constexpr std::array<TRetrigStep, 16> RetrigVolumeSteps = {{
    {TRetrigChange::None, 0, 1},
    {TRetrigChange::Add, -1, 1},
    {TRetrigChange::Add, -2, 1},
    {TRetrigChange::Add, -4, 1},
    {TRetrigChange::Add, -8, 1},
    {TRetrigChange::Add, -16, 1},
    {TRetrigChange::Scale, 2, 3},
    {TRetrigChange::Scale, 1, 2},
    {TRetrigChange::None, 0, 1},
    {TRetrigChange::Add, 1, 1},
    {TRetrigChange::Add, 2, 1},
    {TRetrigChange::Add, 4, 1},
    {TRetrigChange::Add, 8, 1},
    {TRetrigChange::Add, 16, 1},
    {TRetrigChange::Scale, 3, 2},
    {TRetrigChange::Scale, 2, 1},
}};

// S7y selectors.
constexpr uint8_t S7NnaCut = 3;
constexpr uint8_t S7NnaContinue = 4;
constexpr uint8_t S7NnaNoteOff = 5;
constexpr uint8_t S7NnaNoteFade = 6;
constexpr uint8_t S7VolEnvOff = 7;
constexpr uint8_t S7VolEnvOn = 8;

// Z parameter ranges.
constexpr uint8_t LastCutoffParam = 0x7F;
constexpr uint8_t FirstResonanceParam = 0x80;
constexpr uint8_t LastResonanceParam = 0x8F;
constexpr int32_t CutoffMidpoint = 128;  // above it the cutoff steps land on odd values, so 0x7F reaches 255
constexpr int32_t ResonanceStep = 16;

bool Begin(Player& p, uint8_t channel) {
    if (!p.SongReady) return false;
    if (fx::FirstTick(p)) RestoreChannel(p, channel);
    return true;
}

bool RowHasNote(const Player& p, uint8_t channel) {
    const TPlayState& s = p.PlayState;
    if (s.CurrentRow == 0 || s.CurrentRow > MaxRows) return false;
    const TTrack* track = p.Song.Track(s.CurrentPattern, channel);
    if (track == nullptr) return false;
    const uint8_t raw = track->RawNoteColumn[s.CurrentRow - 1u];
    return raw >= NoteFirst && raw <= LastRowNote;
}

// Subtracts whole loop lengths until the position lies before the loop end,
// in one step: a high offset can lie millions of loops past it.
void WrapIntoLoop(TChannel& ch) {
    if (ch.SamplePos < ch.LoopEndPos) return;
    const uint32_t loops = (ch.SamplePos - ch.LoopEndPos) / ch.LoopLengthPos + 1;
    ch.SamplePos -= loops * ch.LoopLengthPos;
}

// Brings a position moved by O or SAy back inside what the voice can play.
void FixSampleRange(TChannel& ch) {
    // A loop in force spans at least two frames; a record that claims a loop
    // without one (never set up by a note) is treated as unlooped.
    const bool looped = ch.LoopMode != LoopModeNone && ch.LoopLengthPos != 0 && ch.LoopLengthPos <= ch.LoopEndPos;
    if (!looped) {
        if (ch.SamplePos >= ch.LoopEndPos) EndVoice(ch);
        return;
    }
    switch (ch.LoopMode) {
        case LoopModeForward: WrapIntoLoop(ch); break;
        case LoopModePingPongForward:
            ch.SamplePos += ch.Increment;
            if (ch.SamplePos >= ch.LoopEndPos) {
                ch.LoopMode = LoopModePingPongBackward;
                WrapIntoLoop(ch);
            }
            break;
        case LoopModePingPongBackward:
            ch.SamplePos -= ch.Increment;
            WrapIntoLoop(ch);
            if (ch.SamplePos <= ch.LoopStartPos) {
                ch.LoopMode = LoopModePingPongForward;
                ch.SamplePos += ch.Increment;
            }
            break;
        default: WrapIntoLoop(ch); break;
    }
}

uint8_t ChangedVolume(uint8_t volume, uint8_t selector) {
    const TRetrigStep& step = RetrigVolumeSteps[selector & 0x0F];
    int32_t v = volume;
    switch (step.Kind) {
        case TRetrigChange::Add: v = std::max(v + step.Amount, 0); break;
        case TRetrigChange::Scale: v = v * step.Amount / step.Divisor; break;
        default: break;
    }
    return static_cast<uint8_t>(std::min(v, MaxVolume));
}

// The shared part of Q, E9y and code 31: true on the ticks that restart the sample.
bool RetriggerTick(Player& p, uint8_t channel, uint8_t param) {
    if (!Begin(p, channel) || fx::FirstTick(p)) return false;
    TPlayState& s = p.PlayState;
    if (param != 0) s.RetrigMemory[channel] = param;
    const uint8_t interval = fx::LowNibble(s.RetrigMemory[channel]);
    if (interval == 0 || s.TickCounter % interval != 0) return false;
    p.Channels[channel].SamplePos = SampleStartPos;
    return true;
}

}  // namespace

void SampleOffset(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady || !fx::FirstTick(p) || !RowHasNote(p, channel)) return;
    RestoreChannel(p, channel);
    TChannel& ch = p.Channels[channel];
    ch.SamplePos = FramePos(param * OffsetUnitFrames);
    FixSampleRange(ch);
}

void HighSampleOffset(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady || !fx::FirstTick(p)) return;
    RestoreChannel(p, channel);
    TChannel& ch = p.Channels[channel];
    ch.SamplePos |= static_cast<uint32_t>(fx::LowNibble(param)) << HighOffsetShift;
    FixSampleRange(ch);
}

// Only the position starts again; envelopes, fade and volume carry on.
void Retrigger(Player& p, uint8_t channel, uint8_t param) { RetriggerTick(p, channel, param); }

void RetrigVolume(Player& p, uint8_t channel, uint8_t param) {
    if (!RetriggerTick(p, channel, param)) return;
    TChannel& ch = p.Channels[channel];
    ch.Volume = ChangedVolume(ch.Volume, fx::HighNibble(p.PlayState.RetrigMemory[channel]));
    p.PlayState.BaseVolume[channel] = ch.Volume;
}

void NoteCutEffect(Player& p, uint8_t channel, uint8_t param) {
    if (!Begin(p, channel)) return;
    if (p.PlayState.TickCounter != fx::LowNibble(param)) return;
    // The sounding note dies away in a virtual channel; the pattern channel
    // stays active at volume 0.
    RestoreChannel(p, channel);
    MoveToBackground(p, channel);
    p.Channels[channel].Volume = 0;
    p.PlayState.BaseVolume[channel] = 0;
}

// Row processing has started the note already; holding Active back keeps the
// mixer from playing or advancing it until the delay is over.
void NoteDelay(Player& p, uint8_t channel, uint8_t param) {
    if (!Begin(p, channel)) return;
    TChannel& ch = p.Channels[channel];
    TPlayState& s = p.PlayState;
    if (fx::FirstTick(p)) {
        s.NoteDelayActive[channel] = ch.Active;
        ch.Active = 0;
    }
    if (s.TickCounter != fx::LowNibble(param) || s.NoteDelayActive[channel] == 0) return;
    ch.Active = 1;
    s.NoteDelayActive[channel] = 0;
    RestoreChannel(p, channel);
    UpdateFrequency(p, channel);
}

// The key-off is not delayed by the parameter: the note is released on every
// tick of the row.
void KeyOff(Player& p, uint8_t channel, uint8_t /*param*/) {
    if (!Begin(p, channel)) return;
    NoteFade(p, channel);
}

void SetEnvelopePos(Player& p, uint8_t channel, uint8_t param) {
    if (!Begin(p, channel)) return;
    TChannel& ch = p.Channels[channel];
    if (fx::FirstTick(p)) {
        ch.VolEnvPos = 0;
        ch.VolEnvPoint = 0;
        ch.VolEnvNext = 1;
        // Back at the start the envelope runs again, even if it had come to
        // rest at its end before.
        ch.VolEnvStep = 1;
        const TInstrument& ins = InstrumentRecord(p, ch.Instrument);
        // Point numbers come from the file: read only among the points in
        // use, and treat a point at or past the last one as the end.
        const int count = std::min<int>(ins.VolPointCount, EnvelopePoints);
        const int last = count - 1;
        auto tickAt = [&](int index) { return ins.VolEnvTick[static_cast<size_t>(std::min(index, last))]; };
        for (int step = 1; step < param && count > 0; ++step) {
            ch.VolEnvPos = static_cast<uint16_t>(ch.VolEnvPos + 1);
            if (ch.VolEnvPos != tickAt(ch.VolEnvNext)) continue;
            if (ins.VolLoopOn && ch.VolEnvNext == ins.VolLoopEnd) {
                ch.VolEnvPoint = static_cast<uint8_t>(ins.VolLoopStart);
                ch.VolEnvNext = static_cast<uint8_t>(ins.VolLoopStart + 1);
                ch.VolEnvPos = tickAt(ch.VolEnvPoint);
            } else if (ch.VolEnvNext >= last) {
                // The envelope stays at its last point; moving the position on
                // past it would make the envelope extrapolate beyond its values.
                ch.VolEnvStep = 0;
                break;
            } else {
                ++ch.VolEnvPoint;
                ++ch.VolEnvNext;
            }
        }
    }
    // One more step on top of the regular one of the tick.
    AdvanceEnvelopes(p, channel);
}

void InstrumentControl(Player& p, uint8_t channel, uint8_t param) {
    if (!Begin(p, channel)) return;
    TChannel& ch = p.Channels[channel];
    switch (fx::LowNibble(param)) {
        case S7NnaCut: ch.NewNoteAction = NnaCut; break;
        case S7NnaContinue: ch.NewNoteAction = NnaContinue; break;
        case S7NnaNoteOff: ch.NewNoteAction = NnaNoteOff; break;
        case S7NnaNoteFade: ch.NewNoteAction = NnaNoteFade; break;
        case S7VolEnvOff: ch.VolEnvActive = 0; break;
        case S7VolEnvOn: {
            // As at the note start, an envelope runs only with two points or more.
            const TInstrument& ins = InstrumentRecord(p, ch.Instrument);
            if (ins.VolEnvOn != 0 && ins.VolPointCount >= 2) ch.VolEnvActive = 1;
            break;
        }
        default: break;  // the past-note commands are not played
    }
}

void FilterEffect(Player& p, uint8_t channel, uint8_t param) {
    if (!Begin(p, channel)) return;
    TChannel& ch = p.Channels[channel];
    if (param <= LastCutoffParam) {
        const int32_t cutoff = 2 * param;
        ch.Cutoff = cutoff > CutoffMidpoint ? cutoff + 1 : cutoff;
    } else if (param >= FirstResonanceParam && param <= LastResonanceParam) {
        ch.Resonance = (param - FirstResonanceParam) * ResonanceStep;
    }
}

void NoEffect(Player& p, uint8_t channel, uint8_t /*param*/) { Begin(p, channel); }

}  // namespace zq
