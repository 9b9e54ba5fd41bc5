// Row processing and the note trigger: one pattern cell becomes channel state.
#include "player/channels/row_processing.h"

#include <algorithm>
#include <cmath>

#include "player/channels/envelopes.h"
#include "player/channels/period_tables.h"
#include "player/channels/pitch.h"
#include "player/effects/dispatch.h"
#include "player/effects/effect_codes.h"
#include "player/effects/volume_column.h"
#include "player/float_to_int.h"
#include "player/player.h"

namespace zq {

namespace {

// Notes run 1..120; the instrument maps have 241 entries, so codes up to 241
// still work as (very high) notes. Anything else that is not note-off or
// note-cut only comes from damaged files and is read as "no note".
constexpr uint16_t HighestMappedNote = KeyboardSize;
constexpr uint16_t HighestCheckedNote = 128;
constexpr uint16_t NoteMapKeep = 254;  // map entries from here on keep the played note
constexpr int32_t SemitonesPerOctave = 12;
constexpr int32_t FirstOctaveNote = 13;  // the C whose period is S3mPeriods[0]
constexpr int32_t XmAmigaNoteBase = 12;   // the XM table starts one semitone lower
constexpr int32_t EighthsPerSemitone = 8;
constexpr int32_t LinearTopPeriod = 7680;
constexpr int32_t LinearUnitsPerSemitone = 64;
constexpr double ModPeriodScale = 16.0;
constexpr double ModReferenceRate = 8363.0;
constexpr int32_t DefaultPanLimit = 128;
constexpr uint32_t EmptyRegionEnd = SampleStartPos;  // a loop or sample end of frame 0

bool IsTonePorta(uint8_t effect) { return effect == fxTonePorta || effect == fxTonePortaVolSlide; }

// A tone portamento in either column makes the row's note a target.
bool SlidesToNote(const Player& p, uint8_t effect, uint8_t volumeColumn) {
    return IsTonePorta(effect) || IsVolumeColumnTonePorta(p.ModuleType, volumeColumn);
}

// Whether a triggered note takes its sample's default panning. XM applies it
// on every note that carries an instrument number, the same instrument again
// included: checking for a change never fired on the first note (the priming
// run has already set the instrument) nor on a channel that keeps one
// instrument. IT sets it only when the instrument changes.
bool TakesSamplePan(uint8_t moduleType, uint16_t instrument, bool instrumentChanged) {
    if (moduleType == mtXm) return instrument != 0;
    return moduleType == mtIt && instrumentChanged;
}

// Semitone and octave with floor division, so notes below the table's first
// octave continue downwards an octave at a time instead of indexing before it.
struct TSemitone {
    int32_t Step;
    int32_t Octave;
};
TSemitone SplitNote(int32_t k) {
    const int32_t octave = k >= 0 ? k / SemitonesPerOctave : -((-k + SemitonesPerOctave - 1) / SemitonesPerOctave);
    return {k - octave * SemitonesPerOctave, octave};
}

// XmAmigaPeriods extended by one octave on each side (periods double an
// octave down and halve an octave up); finetune reaches one entry past either end.
double XmAmigaEntry(int32_t index) {
    constexpr auto size = static_cast<int32_t>(XmAmigaPeriods.size());
    if (index < 0) return 2.0 * XmAmigaPeriods[static_cast<size_t>(std::max(index + size, 0))];
    if (index >= size) return XmAmigaPeriods[static_cast<size_t>(std::min(index - size, size - 1))] / 2.0;
    return XmAmigaPeriods[static_cast<size_t>(index)];
}

// Nearest integer, ties to even, held inside the 32-bit period.
int32_t NearestPeriod(double v) { return NearestInteger<int32_t>(v); }

// Periods from the S3M table scaled to the sample's rate, so that internal
// note 61 plays at exactly C5Speed. IT songs with Amiga slides use it too: the
// IT-specific scaling (x 65536 / C5Speed, halved) tuned every note about 36
// cents sharp, 8,537 Hz instead of 8,363 Hz at C5Speed 8363.
// A sample without a rate gets period 0, which the pitch step turns into a stop.
int32_t ModPeriod(int32_t note, const TSample& s) {
    if (s.C5Speed == 0) return 0;
    const TSemitone t = SplitNote(note - FirstOctaveNote);
    const auto x =
        static_cast<float>(S3mPeriods[static_cast<size_t>(t.Step)] / std::ldexp(1.0, t.Octave) * ModPeriodScale);
    const auto y = static_cast<float>(static_cast<double>(x) * ModReferenceRate / static_cast<double>(s.C5Speed));
    return NearestPeriod(y);
}

int32_t LinearPeriod(int32_t note, const TSample& s) {
    const int32_t m = note + s.RelativeNote - FirstOctaveNote;
    return NearestPeriod(LinearTopPeriod - m * LinearUnitsPerSemitone - s.Finetune / 2.0);
}

int32_t XmAmigaPeriod(int32_t note, const TSample& s) {
    const TSemitone t = SplitNote(note + s.RelativeNote - XmAmigaNoteBase);
    const int32_t q = s.Finetune / 16;  // truncates toward zero
    const double f = s.Finetune / 16.0 - q;
    const int32_t i = t.Step * EighthsPerSemitone + q;
    const auto v = static_cast<float>(XmAmigaEntry(i) * (1.0 - f) + XmAmigaEntry(i + 1) * f);
    const auto x = static_cast<float>(16.0 * static_cast<double>(v) / std::ldexp(1.0, t.Octave));
    return NearestPeriod(static_cast<double>(x) * 2.0);
}

}  // namespace

bool NotePeriod(const Player& p, const TSample& s, uint16_t note, int32_t& period) {
    const bool linear = p.Song.LinearSlides != 0;
    switch (p.ModuleType) {
        case mtMod:
        case mtS3m: period = ModPeriod(note, s); return true;
        case mtXm: period = linear ? LinearPeriod(note, s) : XmAmigaPeriod(note, s); return true;
        case mtIt: period = linear ? LinearPeriod(note, s) : ModPeriod(note, s); return true;
        default: return false;
    }
}

void SetLoopRegion(TChannel& ch, const TSample& s, bool sustainLoop) {
    uint8_t type = sustainLoop ? s.SustainType : s.LoopType;
    const uint32_t start = sustainLoop ? s.SustainStart : s.LoopStart;
    const uint32_t end = sustainLoop ? s.SustainEnd : s.LoopEnd;
    if (type > LoopPingPong) type = LoopPingPong;
    ch.ActiveLoopType = type;
    ch.LoopEndPos = FramePos(end);
    ch.LoopStartPos = FramePos(start);
    if (ch.ActiveLoopType == LoopNone) ch.LoopEndPos = FramePos(s.Length);
    ch.LoopLengthPos = ch.LoopEndPos - ch.LoopStartPos;
    // A loop under two frames (or one that ends before it starts) does not loop.
    if (ch.LoopLengthPos < 2 * 4096u || ch.LoopEndPos < ch.LoopStartPos) ch.ActiveLoopType = LoopNone;
    ch.LoopMode = ch.ActiveLoopType;
}

void LoadLoopFields(TChannel& ch, const TSample& s) {
    SetLoopRegion(ch, s, false);
    if (s.SustainType != LoopNone) {
        ch.SustainLoopOn = 1;
        ch.SustainLoopApplied = 0;
    }
}

void ProcessRow(Player& p, uint8_t c, uint8_t pattern, uint16_t row) {
    const TTrack* track = p.Song.Track(pattern, c);
    if (track == nullptr || row == 0 || row > MaxRows) return;
    const size_t r = row - 1u;
    TChannel& ch = p.Channels[c];
    TPlayState& ps = p.PlayState;

    uint16_t note = track->NoteColumn[r];
    uint16_t instrument = track->InstrumentColumn[r];
    const uint8_t cellEffect = track->EffectColumn[r];
    const bool wasPlaying = ch.Active != 0;
    bool instrumentChanged = false;
    bool moved = false;
    bool cut = false;

    if (note == NoteCut) {
        cut = true;
        note = NoteNone;
    }
    if (note == NoteOff) {
        if (p.SongReady) {
            RestoreChannel(p, c);
            NoteFade(p, c);
        }
        note = NoteNone;
        instrument = 0;
    }
    if (note > HighestMappedNote) note = NoteNone;

    if (note >= NoteFirst && note <= HighestCheckedNote && !SlidesToNote(p, cellEffect, track->VolumeColumn[r]))
        NewNoteCheck(p, c, instrument, note);

    if (instrument != 0) {
        ps.LastInstrument[c] = instrument;
        if (instrument != ch.Instrument) {
            instrumentChanged = true;
            if (note != NoteNone) {
                // The old voice goes on in a virtual channel; this one restarts
                // its current sample under the new instrument.
                moved = true;
                MoveToBackground(p, c);
                ch.Instrument = static_cast<uint8_t>(instrument);
                StartInstrument(p, c, TStartMode::Full);
                LoadLoopFields(ch, p.Song.SampleTable[ch.Sample]);
            }
        }
    }

    ps.PrevVolumeCmd[c] = ch.VolumeCmd;
    ps.PrevEffect[c] = ch.Effect;
    ch.VolumeCmd = track->VolumeColumn[r];
    ch.Effect = cellEffect;
    ch.EffectParam = track->ParamColumn[r];

    if (note != NoteNone) {
        ch.Instrument = static_cast<uint8_t>(ps.LastInstrument[c]);
        ch.Volume = static_cast<uint8_t>(ps.BaseVolume[c] & 0xFF);
        const bool xmOrIt = p.ModuleType == mtXm || p.ModuleType == mtIt;
        const bool trigger = !SlidesToNote(p, ch.Effect, ch.VolumeCmd) || (xmOrIt && instrumentChanged) || !wasPlaying;
        if (trigger && !moved && ch.Effect != fxSampleOffset) MoveToBackground(p, c);
        // Envelopes, fade and filter restart even under tone portamento.
        StartInstrument(p, c, TStartMode::EnvelopesOnly);
        if (trigger) {
            StartInstrument(p, c, TStartMode::Full);
            const TInstrument& ins = InstrumentRecord(p, ch.Instrument);
            ch.Sample = ins.SampleMap[note - 1u];
            const uint8_t mapped = ins.NoteMap[note - 1u];
            const uint16_t played = mapped < NoteMapKeep ? mapped : note;
            ch.Note = played;
            if (p.ModuleType == mtMod || p.ModuleType == mtS3m) ch.Sample = ch.Instrument;
            const TSample& s = p.Song.SampleTable[ch.Sample];
            if (TakesSamplePan(p.ModuleType, instrument, instrumentChanged) && s.DefaultPan <= DefaultPanLimit)
                ch.Panning = s.DefaultPan;
            int32_t period = 0;
            if (NotePeriod(p, s, played, period)) {
                ch.Period = period;
                ps.PortaTarget[c] = static_cast<uint16_t>(period);
            }
            UpdateFrequency(p, c);
            ps.BasePeriod[c] = static_cast<uint16_t>(ch.Period);
            LoadLoopFields(ch, s);
        }
    }

    if (instrument != 0) {
        const uint8_t volume = p.Song.SampleTable[ch.Sample].DefaultVolume;
        ch.Volume = volume;
        ps.BaseVolume[c] = volume;
    }
    if (ch.LoopEndPos == EmptyRegionEnd || !InstrumentRecord(p, ch.Instrument).Present) ch.Active = 0;
    if (cut) {
        // The cut voice dies away in a virtual channel instead of clicking off.
        MoveToBackground(p, c);
        ch.Active = 0;
    }
    if (p.Song.SampleTable[ch.Sample].Length < 2) ch.Active = 0;
}

void RestoreChannel(Player& p, uint8_t channel) {
    TChannel& ch = p.Channels[channel];
    if (!ch.Active) return;
    ch.Period = p.PlayState.BasePeriod[channel];
    ch.Volume = static_cast<uint8_t>(p.PlayState.BaseVolume[channel] & 0xFF);
    UpdateFrequency(p, channel);
}

int PatternChannelEnd(const Player& p) {
    const int count = p.PlayState.ChannelCount;
    return p.Song.UsedChannels != 0 ? std::min<int>(p.Song.UsedChannels, count) : count;
}

void TickChannels(Player& p) {
    p.PlayState.PatternLoopJump = 0;
    p.PlayState.PositionJumped = 0;
    AdvanceAllEnvelopes(p);
    const int end = PatternChannelEnd(p);
    for (int c = 0; c < end; ++c) {
        p.CurrentChannel = static_cast<uint16_t>(c);
        ProcessChannelEffects(p);
    }
}

}  // namespace zq
