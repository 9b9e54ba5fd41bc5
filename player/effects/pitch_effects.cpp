// Pitch effects: the portamento slides (normal, fine, extra fine), tone
// portamento with optional glissando, vibrato and fine vibrato, arpeggio, and
// the small commands that set glissando, vibrato waveform and finetune.
//
// Everything works on the channel's Period (a larger period is a lower pitch).
// Slides keep their result in BasePeriod; the oscillators (vibrato, arpeggio)
// compute each tick from BasePeriod and leave it alone.
#include "player/effects/pitch_effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "player/channels/pitch.h"
#include "player/channels/row_processing.h"
#include "player/effects/effect_codes.h"
#include "player/effects/effect_common.h"
#include "player/effects/waveforms.h"
#include "player/float_to_int.h"
#include "player/formats/finetune_speeds.h"

namespace zq {

namespace {

// The two slide kinds of S3M and IT, selected by the memory's high nibble.
constexpr uint8_t FineSlide = 0x0F;
constexpr uint8_t ExtraFineSlide = 0x0E;
constexpr int32_t SlideUnit = 4;  // normal slides move by 4 × the parameter
constexpr int32_t LowestPeriod = 1;
constexpr int32_t HighestBasePeriod = 0xFFFF;

// Pattern note values from here on are not notes (note-off, note-cut, markers).
constexpr uint16_t FirstNonNote = 250;

// XM volume-column vibrato (0xB0..0xBF) on the previous row lets a vibrato continue.
constexpr uint8_t VolumeColumnVibratoFirst = 0xB0;
constexpr uint8_t VolumeColumnVibratoLast = 0xBF;

// Fine vibrato: the speed nibble counts four times (the high nibble shifted right by 2).
constexpr uint8_t SpeedNibbleMask = 0xF0;
constexpr int FineSpeedShift = 2;

constexpr uint32_t RandomWaveRange = 256;
constexpr int32_t RandomWaveCentre = 128;
constexpr int RandomWaveShift = 4;     // depth × (draw − 128) / 16 spans about ±8 × depth, as the sine does
constexpr int32_t RampSecondHalfShift = 128;

// 2^(1/12), in extended precision.
constexpr long double SemitoneRatio = 1.0594630943592952645618252949463417L;
constexpr long double LinearPeriodsPerOctave = 768.0L;
constexpr int ArpeggioTicks = 3;
constexpr int AmigaFractionShift = 2;  // the arpeggio works on the period without its two fraction bits
constexpr long double AmigaFractionScale = 4.0L;

constexpr int32_t XmFinetuneStep = 16;        // XM finetune unit: 1/128 semitone, 16 per E5y step

bool ModOrXm(const Player& p) { return p.ModuleType == mtMod || p.ModuleType == mtXm; }
bool S3mOrIt(const Player& p) { return p.ModuleType == mtS3m || p.ModuleType == mtIt; }

// Period arithmetic is done wide and saturated: a file can keep a slide going
// for hundreds of ticks, and the period must never wrap into a high pitch.
int32_t SaturatePeriod(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t NearestPeriod(long double v) { return NearestInteger<int32_t>(v); }

// The slide's result outlives the tick. BasePeriod is 16 bits wide; a period
// slid past its range stays at the lowest pitch it can hold rather than
// wrapping round to a high one.
void KeepAsBase(Player& p, uint8_t c) {
    p.PlayState.BasePeriod[c] = static_cast<uint16_t>(std::clamp<int32_t>(p.Channels[c].Period, 0, HighestBasePeriod));
}

void SlideDown(Player& p, uint8_t c, int32_t amount) {
    TChannel& ch = p.Channels[c];
    ch.Period = SaturatePeriod(int64_t{ch.Period} + amount);
}

// A slide up that would reach period 0 stops the voice and leaves the period.
void SlideUpOrStop(Player& p, uint8_t c, int32_t amount) {
    TChannel& ch = p.Channels[c];
    if (ch.Period > amount)
        ch.Period -= amount;
    else
        ch.Active = 0;
}

// Per-tick modulation may dip to 0 or below on very high notes; it then
// plays the highest pitch for that tick instead of ending the voice, which
// the next tick's restore could not bring back.
void SetModulatedPeriod(Player& p, uint8_t c, int64_t period) {
    p.Channels[c].Period = SaturatePeriod(std::max<int64_t>(period, LowestPeriod));
    UpdateFrequency(p, c);
}

// ---- vibrato ------------------------------------------------------------

bool VibratoContinues(const Player& p, uint8_t c) {
    const TPlayState& s = p.PlayState;
    const uint16_t prev = s.PrevEffect[c];
    // H and U drive one oscillator, so either continues the other.
    if (prev == fxVibrato || prev == fxVibratoVolSlide || prev == fxFineVibrato) return true;
    const uint8_t vol = s.PrevVolumeCmd[c];
    return p.ModuleType == mtXm && vol >= VolumeColumnVibratoFirst && vol <= VolumeColumnVibratoLast;
}

int32_t VibratoOffset(Player& p, uint8_t c, int32_t depth) {
    const TPlayState& s = p.PlayState;
    const size_t i = s.VibratoPos[c] & WavePositionMask;
    const bool secondHalf = (s.VibratoHalf[c] & 1) != 0;
    switch (s.VibratoWave[c] & WaveShapeMask) {
        case WaveSine: {
            const int32_t v = (depth * SineTable[i]) >> WaveScaleShift;
            return secondHalf ? -v : v;
        }
        case WaveRamp: {
            const int32_t v = (depth * RampTable[i]) >> WaveScaleShift;
            return secondHalf ? v - RampSecondHalfShift : v;
        }
        case WaveSquare: {
            const int32_t v = (depth * SquareLevel) >> WaveScaleShift;
            return secondHalf ? -v : v;
        }
        default: {
            // One draw per tick from the program-wide generator, centred and
            // scaled by the depth like the other shapes.
            const auto draw = static_cast<int32_t>(p.Random.RandomBelow(RandomWaveRange));
            return (depth * (draw - RandomWaveCentre)) >> RandomWaveShift;
        }
    }
}

// Moves the oscillator on by `speed` steps of its 64-step period. Fine
// vibrato can step past a whole half-wave at once, so every 32 steps passed
// flips the half.
void AdvanceVibrato(TPlayState& s, uint8_t c, uint32_t speed) {
    const uint32_t pos = (s.VibratoPos[c] & WavePositionMask) + speed;
    const uint32_t halves = pos / WaveSteps;
    s.VibratoPos[c] = static_cast<uint8_t>(pos % WaveSteps);
    s.VibratoHalf[c] = static_cast<uint8_t>((s.VibratoHalf[c] ^ halves) & 1);
}

void RunVibrato(Player& p, uint8_t c, uint8_t param, bool fine) {
    if (!p.SongReady) return;
    TPlayState& s = p.PlayState;
    if (param != 0) s.VibratoParam[c] = param;

    if (fx::FirstTick(p)) {
        if (p.ModuleType == mtVatm || VibratoContinues(p, c)) return;
        RestoreChannel(p, c);
        if ((s.VibratoWave[c] & WaveNoRestart) == 0) {
            s.VibratoPos[c] = 0;
            s.VibratoHalf[c] = 0;
        }
        return;
    }

    const auto vp = static_cast<uint8_t>(s.VibratoParam[c]);
    uint16_t speed = fine ? static_cast<uint16_t>((vp & SpeedNibbleMask) >> FineSpeedShift) : fx::HighNibble(vp);
    if (speed == 0)
        speed = s.VibratoSpeed[c];
    else
        s.VibratoSpeed[c] = speed;
    uint16_t depth = fx::LowNibble(vp);
    if (depth == 0)
        depth = s.VibratoDepth[c];
    else
        s.VibratoDepth[c] = depth;

    const int32_t v = VibratoOffset(p, c, depth);
    AdvanceVibrato(s, c, speed);
    SetModulatedPeriod(p, c, int64_t{s.BasePeriod[c]} + v);
}

// ---- arpeggio -------------------------------------------------------------

// The base period shifted up by n semitones.
int64_t ArpeggioPeriod(const Player& p, uint8_t c, uint8_t n) {
    const uint16_t base = p.PlayState.BasePeriod[c];
    if (p.Song.LinearSlides == 0) {
        auto q = static_cast<float>(base >> AmigaFractionShift);
        for (uint8_t k = 0; k < n; ++k) q = static_cast<float>(static_cast<long double>(q) / SemitoneRatio);
        return NearestPeriod(static_cast<long double>(q) * AmigaFractionScale);
    }
    float q = 1.0f;
    for (uint8_t k = 0; k < n; ++k) q = static_cast<float>(static_cast<long double>(q) / SemitoneRatio);
    return NearestPeriod(LinearPeriodsPerOctave * std::log2(static_cast<long double>(q)) + base);
}

void ArpeggioStep(Player& p, uint8_t c, uint8_t param) {
    switch (p.PlayState.TickCounter % ArpeggioTicks) {
        case 0: RestoreChannel(p, c); break;
        case 1: SetModulatedPeriod(p, c, ArpeggioPeriod(p, c, fx::HighNibble(param))); break;
        default: SetModulatedPeriod(p, c, ArpeggioPeriod(p, c, fx::LowNibble(param))); break;
    }
}

// ---- tone portamento ------------------------------------------------------

// The row's note as the pattern stores it, or NoteNone.
uint16_t RowNote(const Player& p, uint8_t c) {
    const TPlayState& s = p.PlayState;
    const TTrack* track = p.Song.Track(s.CurrentPattern, c);
    if (track == nullptr || s.CurrentRow == 0 || s.CurrentRow > MaxRows) return NoteNone;
    const uint16_t note = track->NoteColumn[s.CurrentRow - 1u];
    return note >= FirstNonNote ? NoteNone : note;
}

void TakeTarget(Player& p, uint8_t c) {
    const uint16_t note = RowNote(p, c);
    if (note == NoteNone) return;
    TPlayState& s = p.PlayState;
    const TChannel& ch = p.Channels[c];
    s.GlidePeriod[c] = static_cast<uint16_t>(std::clamp<int32_t>(ch.Period, 0, HighestBasePeriod));
    int32_t target = 0;
    // A sample without a rate gives no pitch to glide to; the old target stays.
    if (!NotePeriod(p, p.Song.SampleTable[ch.Sample], note, target) || target <= 0) return;
    s.PortaTarget[c] = static_cast<uint16_t>(std::min(target, HighestBasePeriod));
}

void GlideSmoothly(Player& p, uint8_t c) {
    TChannel& ch = p.Channels[c];
    const int32_t target = p.PlayState.PortaTarget[c];
    const int32_t speed = p.PlayState.PortaSpeed[c];
    if (ch.Period < target) {
        ch.Period = SaturatePeriod(int64_t{ch.Period} + speed);
        if (ch.Period > target) ch.Period = target;
    }
    if (ch.Period > target) {
        ch.Period = ch.Period > speed ? ch.Period - speed : LowestPeriod;
        if (ch.Period < target) ch.Period = target;
    }
}

// With glissando the glide runs in GlidePeriod and the heard period follows
// in whole semitones of its own value.
void GlideInSemitones(Player& p, uint8_t c) {
    TPlayState& s = p.PlayState;
    TChannel& ch = p.Channels[c];
    const uint32_t target = s.PortaTarget[c];
    const uint32_t speed = s.PortaSpeed[c];
    uint32_t glide = s.GlidePeriod[c];
    long double q = ch.Period;
    if (glide < target) {
        q *= SemitoneRatio;
        glide = std::min(glide + speed, target);
        if (glide > q) ch.Period = NearestPeriod(q);
    } else if (glide > target) {
        q /= SemitoneRatio;
        glide = glide > speed ? glide - speed : LowestPeriod;
        if (glide < target) glide = target;
        if (glide < q) ch.Period = NearestPeriod(q);
    }
    s.GlidePeriod[c] = static_cast<uint16_t>(glide);
}

}  // namespace

void PortaDown(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady) return;
    TPlayState& s = p.PlayState;
    if (param != 0) s.PortaMemory[channel] = param;
    const uint8_t m = s.PortaMemory[channel];
    const bool first = fx::FirstTick(p);
    if (first) RestoreChannel(p, channel);

    if (ModOrXm(p)) {
        if (first) return;
        SlideDown(p, channel, SlideUnit * m);
        UpdateFrequency(p, channel);
        KeepAsBase(p, channel);
    } else if (S3mOrIt(p)) {
        const uint8_t mx = fx::HighNibble(m);
        if (mx == FineSlide || mx == ExtraFineSlide) {
            if (first) {
                SlideDown(p, channel, fx::LowNibble(m));
                UpdateFrequency(p, channel);
            }
        } else if (!first) {
            SlideDown(p, channel, SlideUnit * m);
            UpdateFrequency(p, channel);
        }
        KeepAsBase(p, channel);
    }
}

void PortaUp(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady) return;
    TPlayState& s = p.PlayState;
    if (param != 0) s.PortaMemory[channel] = param;
    const uint8_t m = s.PortaMemory[channel];
    const bool first = fx::FirstTick(p);
    if (first) RestoreChannel(p, channel);
    TChannel& ch = p.Channels[channel];

    if (ModOrXm(p)) {
        if (first) return;
        SlideUpOrStop(p, channel, SlideUnit * m);
        UpdateFrequency(p, channel);
        KeepAsBase(p, channel);
    } else if (S3mOrIt(p)) {
        const uint8_t mx = fx::HighNibble(m);
        const uint8_t my = fx::LowNibble(m);
        if (mx == FineSlide) {
            if (first) {
                SlideUpOrStop(p, channel, my);
                UpdateFrequency(p, channel);
            }
        } else if (mx == ExtraFineSlide) {
            // Extra-fine up acts on every tick of the row and bottoms out at
            // period 1 instead of stopping the voice.
            ch.Period = my < ch.Period ? ch.Period - my : LowestPeriod;
            UpdateFrequency(p, channel);
        } else if (!first) {
            SlideUpOrStop(p, channel, SlideUnit * m);
            UpdateFrequency(p, channel);
        }
        KeepAsBase(p, channel);
    }
}

void FinePortaUp(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady || !fx::FirstTick(p)) return;
    RestoreChannel(p, channel);
    TChannel& ch = p.Channels[channel];
    const int32_t amount = SlideUnit * fx::LowNibble(param);
    ch.Period = ch.Period > SlideUnit ? std::max(ch.Period - amount, LowestPeriod) : LowestPeriod;
    UpdateFrequency(p, channel);
    KeepAsBase(p, channel);
}

void FinePortaDown(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady || !fx::FirstTick(p)) return;
    RestoreChannel(p, channel);
    SlideDown(p, channel, SlideUnit * fx::LowNibble(param));
    UpdateFrequency(p, channel);
    KeepAsBase(p, channel);
}

// Code 32 slides by the whole parameter byte (0x1y or 0x2y), which it also
// leaves in the memory it shares with E and F.
namespace {
void ExtraFinePorta(Player& p, uint8_t channel, uint8_t param, void (*slide)(Player&, uint8_t, int32_t)) {
    if (!p.SongReady) return;
    TPlayState& s = p.PlayState;
    if (param != 0) s.PortaMemory[channel] = param;
    if (fx::FirstTick(p)) {
        RestoreChannel(p, channel);
        return;
    }
    slide(p, channel, s.PortaMemory[channel]);
    UpdateFrequency(p, channel);
    KeepAsBase(p, channel);
}
}  // namespace

void ExtraFinePortaUp(Player& p, uint8_t channel, uint8_t param) { ExtraFinePorta(p, channel, param, SlideUpOrStop); }

void ExtraFinePortaDown(Player& p, uint8_t channel, uint8_t param) { ExtraFinePorta(p, channel, param, SlideDown); }

void TonePorta(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady) return;
    TPlayState& s = p.PlayState;
    if (fx::FirstTick(p)) {
        RestoreChannel(p, channel);
        if (param != 0) s.PortaSpeed[channel] = static_cast<uint16_t>(SlideUnit * param);
        TakeTarget(p, channel);
        return;
    }
    if (s.Glissando[channel] == 0)
        GlideSmoothly(p, channel);
    else
        GlideInSemitones(p, channel);
    UpdateFrequency(p, channel);
    KeepAsBase(p, channel);
}

void Vibrato(Player& p, uint8_t channel, uint8_t param) { RunVibrato(p, channel, param, false); }

void FineVibrato(Player& p, uint8_t channel, uint8_t param) { RunVibrato(p, channel, param, true); }

void Arpeggio(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady) return;
    if (ModOrXm(p)) {
        // MOD and XM write arpeggio 000 for "no effect"; it must not touch the pitch.
        if (fx::FirstTick(p)) RestoreChannel(p, channel);
        if (param != 0) ArpeggioStep(p, channel, param);
        return;
    }
    ArpeggioStep(p, channel, param);
}

void GlissandoControl(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady) return;
    if (fx::FirstTick(p)) RestoreChannel(p, channel);
    p.PlayState.Glissando[channel] = fx::LowNibble(param);
}

void VibratoWaveform(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady) return;
    if (fx::FirstTick(p)) RestoreChannel(p, channel);
    p.PlayState.VibratoWave[channel] = fx::LowNibble(param);
}

// Retunes the channel's sample in the unit its format tunes samples in: MOD,
// S3M and IT play from the C5 speed (IT's linear mode from the relative note
// and finetune derived from it), XM from the finetune in 1/128 semitones.
// The change belongs to the sample and lasts until the next load.
void SetFinetune(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady || !fx::FirstTick(p)) return;
    RestoreChannel(p, channel);
    TSample& sample = p.Song.SampleTable[p.Channels[channel].Sample];
    const uint8_t y = fx::LowNibble(param);
    switch (p.ModuleType) {
        case mtMod: {
            // The nibble is a signed finetune −8..+7.
            const auto index = static_cast<uint8_t>((y + FinetuneTableCentre) & 0x0F);
            sample.C5Speed = FinetuneC5Speeds[index];
            sample.Finetune = static_cast<int8_t>(index - FinetuneTableCentre);
            break;
        }
        case mtS3m: sample.C5Speed = FinetuneC5Speeds[y]; break;
        case mtIt:
            sample.C5Speed = FinetuneC5Speeds[y];
            C5SpeedToTuning(sample);
            break;
        case mtXm: sample.Finetune = static_cast<int8_t>((y - FinetuneTableCentre) * XmFinetuneStep); break;
        default: break;
    }
}

}  // namespace zq
