// A player with a hand-made song: samples, instruments and one pattern (0),
// set up as a load would leave it, without going through a loader. Tests of
// the channel engine drive it row by row and tick by tick.
#pragma once

#include <cstdint>
#include <memory>

#include "player/channels/final_volume.h"
#include "player/channels/row_processing.h"
#include "player/player.h"
#include "player/random.h"

namespace zq::test {

class SongBuilder {
public:
    explicit SongBuilder(uint8_t moduleType = mtXm, uint8_t channelCount = 4, uint8_t linearSlides = 0)
        : player_(std::make_unique<Player>(random_)) {
        Player& p = *player_;
        for (int i = 0; i < 256; ++i) {
            p.Song.ResetSample(i);
            p.Song.ResetInstrument(i);
        }
        p.Song.ClearPatternTable();
        p.Song.PatternRows.fill(64);
        p.Song.LinearSlides = linearSlides;
        p.ModuleType = moduleType;
        p.PlayState = TPlayState{};
        TPlayState& ps = p.PlayState;
        ps.ChannelCount = channelCount;
        ps.Speed = 6;
        ps.Tempo = 125;
        ps.GlobalVolume = 64;
        ps.MixingVolume = 64;
        ps.OrderCount = 1;
        ps.PatternLoopRow.fill(1);
        for (int c = 0; c < 256; ++c) {
            TChannel& ch = p.Channels[static_cast<size_t>(c)];
            ch = TChannel{};
            ch.DefaultChannelVolume = 64;
            ch.ChannelVolume = 64;
            ch.SamplePos = SampleStartPos;
            ch.ParentChannel = c < channelCount ? static_cast<uint16_t>(c + 1) : NoParentChannel;
            ResetChannelFilter(ch);
        }
        for (int c = 0; c < channelCount; ++c) p.Song.CreateTrack(0, c);
        p.SongReady = true;
        p.Loading = false;
    }

    Player& P() { return *player_; }
    TChannel& Ch(int channel) { return player_->Channels[static_cast<size_t>(channel)]; }

    // A sample of `length` frames (a ramp), full volume, middle-C rate 8363 Hz.
    TSample& AddSample(int index, uint32_t length, uint32_t c5Speed = 8363) {
        Player& p = *player_;
        TSample& s = p.Song.SampleTable[static_cast<size_t>(index)];
        ReserveSampleData(p.Song, static_cast<uint16_t>(index), static_cast<int32_t>(length + 1));
        for (uint32_t f = 0; f <= length; ++f) s.SampleData[f] = static_cast<uint16_t>(0x8000 + f * 16);
        s.Length = length;
        s.LoopStart = 0;
        s.LoopEnd = length;
        s.LoopType = LoopNone;
        s.C5Speed = c5Speed;
        s.DefaultVolume = 64;
        s.SampleGlobalVolume = 64;
        s.DefaultPan = 255;  // above 128: leaves the channel panning alone
        if (index >= p.PlayState.SampleCount) p.PlayState.SampleCount = static_cast<uint16_t>(index + 1);
        return s;
    }

    // An instrument that plays `sample` at the written note on every key,
    // with the MOD/S3M/XM new-note action (cut) and no duplicate check.
    TInstrument& AddInstrument(int index, int sample) {
        TInstrument& ins = player_->Song.InstrumentTable.Writable(static_cast<size_t>(index));
        ins.Present = 1;
        ins.SampleMap.fill(static_cast<uint8_t>(sample));
        ins.NoteMap.fill(255);
        ins.NewNoteAction = 0;
        ins.DuplicateCheckType = 0;
        ins.DuplicateCheckAction = 0;
        return ins;
    }

    // Sample and instrument `index` together, as MOD and S3M songs have them.
    TSample& AddSampleInstrument(int index, uint32_t length, uint32_t c5Speed = 8363) {
        TSample& s = AddSample(index, length, c5Speed);
        AddInstrument(index, index);
        return s;
    }

    // A cell of pattern 0 (rows from 1).
    void SetCell(int channel, int row, uint16_t note, uint16_t instrument, uint8_t effect = 0, uint8_t param = 0,
                 uint8_t volume = 0) {
        TTrack& t = *player_->Song.PatternTable[0][static_cast<size_t>(channel)];
        const auto r = static_cast<size_t>(row - 1);
        t.NoteColumn[r] = note;
        t.RawNoteColumn[r] = static_cast<uint8_t>(note);
        t.InstrumentColumn[r] = instrument;
        t.EffectColumn[r] = effect;
        t.ParamColumn[r] = param;
        t.VolumeColumn[r] = volume;
    }

    // Starts a row on every pattern channel, on the first tick of the row.
    void PlayRow(int row) {
        Player& p = *player_;
        p.PlayState.TickCounter = 0;
        for (int c = 0; c < p.PlayState.ChannelCount; ++c) ProcessRow(p, static_cast<uint8_t>(c), 0, static_cast<uint16_t>(row));
    }

    // The per-tick channel update as the sequencer ends every tick.
    void Tick() {
        UpdateChannels(*player_);
        UpdateLoopPoints(*player_);
    }

    void Ticks(int n) {
        for (int i = 0; i < n; ++i) Tick();
    }

private:
    TRandom random_;
    std::unique_ptr<Player> player_;
};

}  // namespace zq::test
