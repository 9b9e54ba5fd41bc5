// A tiny song built in code for effect tests: a player of a chosen module
// type with a few looping samples (one instrument each), one pattern whose
// cells the test writes, and a clock that plays it tick by tick through the
// real sequencer, row processing and effect dispatch.
#pragma once

#include <cstdint>
#include <memory>

#include "player/channels/channel.h"
#include "player/effects/effect_codes.h"
#include "player/load_driver.h"
#include "player/player.h"
#include "player/sequencer.h"

namespace zq::test {

struct EffectCell {
    uint16_t Note = NoteNone;
    uint16_t Instrument = 0;
    uint8_t Effect = fxNone;
    uint8_t Param = 0;
    uint8_t Volume = 0;  // volume-column byte as the loaders store it
};

class EffectSong {
public:
    static constexpr uint32_t SampleFrames = 256;

    explicit EffectSong(uint8_t moduleType, uint8_t linearSlides = 0, int channels = 1, uint16_t rows = 8,
                        uint8_t speed = 6)
        : player_(std::make_unique<Player>(random_)), p(*player_) {
        for (int i = 0; i < 256; ++i) {
            p.Song.ResetSample(i);
            p.Song.ResetInstrument(i);
        }
        p.ModuleType = moduleType;
        p.Song.LinearSlides = linearSlides;
        TPlayState& s = p.PlayState;
        s.ChannelCount = static_cast<uint8_t>(channels);
        s.OrderCount = 1;
        s.Speed = speed;
        s.Tempo = 125;
        s.GlobalVolume = 64;
        s.MixingVolume = 64;
        p.Song.OrderList[0] = 0;
        p.Song.PatternRows[0] = rows;
        for (int c = 0; c < channels; ++c) p.Song.CreateTrack(0, c);
        for (auto& ch : p.Channels) ch.DefaultChannelVolume = 64;
        AddSample(1);
    }

    // A looping sample `index` with its own instrument of the same number.
    TSample& AddSample(uint8_t index, uint32_t c5Speed = 8363, int8_t relativeNote = 0, int8_t finetune = 0) {
        TSample& s = p.Song.SampleTable[index];
        ReserveSampleData(p.Song, index, SampleFrames);
        s.Length = SampleFrames;
        s.LoopType = LoopForward;
        s.LoopStart = 0;
        s.LoopEnd = SampleFrames;
        s.DefaultVolume = 64;
        s.SampleGlobalVolume = 64;
        s.C5Speed = c5Speed;
        s.RelativeNote = relativeNote;
        s.Finetune = finetune;
        TInstrument& ins = p.Song.InstrumentTable.Writable(index);
        ins.Present = 1;
        ins.NoteMap.fill(255);  // play the note as written
        ins.SampleMap.fill(index);
        if (p.PlayState.SampleCount <= index) p.PlayState.SampleCount = static_cast<uint16_t>(index + 1);
        return s;
    }

    // Writes the cell of `row` (from 1) on `channel`.
    EffectSong& Cell(uint16_t row, int channel, const EffectCell& c) {
        auto& slot = p.Song.PatternTable[0][static_cast<size_t>(channel)];
        TTrack& t = slot ? *slot : p.Song.CreateTrack(0, channel);  // CreateTrack clears an existing track
        const size_t r = row - 1u;
        t.NoteColumn[r] = c.Note;
        t.InstrumentColumn[r] = c.Instrument;
        t.EffectColumn[r] = c.Effect;
        t.ParamColumn[r] = c.Param;
        t.VolumeColumn[r] = c.Volume;
        return *this;
    }

    // Rewinds as a load does and sets the clock so that the next tick starts row 1.
    void Start() {
        RewindSong(p);
        ResetChannelPanning(p);
        ResetChannels(p);
        p.SongReady = true;
        p.Loading = false;
        p.PlayState.SequencerOn = true;
        p.PlayState.CurrentRow = 0;
        p.PlayState.TickCounter = static_cast<uint8_t>(p.PlayState.Speed - 1);
        started_ = true;
    }

    // Runs one tick (the first call starts row 1).
    void Tick() {
        if (!started_) Start();
        RunTick(p);
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) Tick();
    }
    // Runs to the end of row `row` (all its ticks).
    void PlayThroughRow(uint16_t row) {
        if (!started_) Start();
        while (p.PlayState.CurrentRow < row || p.PlayState.TickCounter + 1 < p.PlayState.Speed) Tick();
    }

    TChannel& Ch(int c = 0) { return p.Channels[static_cast<size_t>(c)]; }
    uint16_t BasePeriod(int c = 0) const { return p.PlayState.BasePeriod[static_cast<size_t>(c)]; }
    TPlayState& State() { return p.PlayState; }
    TRandom& Random() { return random_; }

private:
    TRandom random_;
    std::unique_ptr<Player> player_;
    bool started_ = false;

public:
    Player& p;
};

}  // namespace zq::test
