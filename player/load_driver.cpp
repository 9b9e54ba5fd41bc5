// The load driver.
#include "player/load_driver.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "player/channels/envelopes.h"
#include "player/channels/final_volume.h"
#include "player/sequencer.h"

namespace zq {

// Turns a module stream into a Player ready to play. LoadSong clears the song model and play
// state, picks a format from the signature bytes, runs one loader, then rewinds and plays the
// first row once as a priming run before copying PlayState into StartState. StartSong then moves
// the position back to RestartPosition, silences the voices and switches the sequencer on. The
// order matters: defaults go in before the loader so that it can override them, and guard frames
// are written only once the samples are loaded.
uint8_t DetectFormat(TDatenStream& stream) {
    uint8_t head[48] = {};
    stream.Seek(0);
    const int32_t got = stream.Read(head, sizeof head);
    auto has = [&](int offset, const char* tag) {
        const auto len = static_cast<int32_t>(std::strlen(tag));
        // The length test comes first, so a short stream cannot match on the zeros that fill the
        // rest of head. "SCRM" at 44 needs 44 + 4 = 48 bytes, the whole buffer; with 47 bytes read
        // it is not found.
        return got >= offset + len && std::memcmp(head + offset, tag, static_cast<size_t>(len)) == 0;
    };
    uint8_t type = mtMod;
    if (has(44, "SCRM")) type = mtS3m;
    if (has(0, "Extended Module: ")) type = mtXm;
    if (has(0, "IMPM")) type = mtIt;
    if (has(0, "VATM")) type = mtVatm;
    return type;
}

// The casts to unsigned char keep codes of 128 and above from counting as negative, and so as
// blanks, where char is signed.
std::string TrimText(const std::string& text) {
    size_t first = 0;
    while (first < text.size() && static_cast<unsigned char>(text[first]) < 33) ++first;
    // For a text of blanks alone, first has reached the size, the second loop does not run, and
    // substr gives an empty string.
    size_t last = text.size();
    while (last > first && static_cast<unsigned char>(text[last - 1]) < 33) --last;
    return text.substr(first, last - first);
}

bool CallLoader(Player& p, uint8_t moduleType, TDatenStream& stream) {
    TLoadTarget target = p.LoadTarget();
    bool ok = false;
    switch (moduleType) {
        case mtS3m: ok = LoadS3m(stream, target); break;
        case mtXm: ok = LoadXm(stream, target); break;
        case mtIt: ok = LoadIt(stream, target); break;
        case mtVatm: ok = LoadVatm(stream, target); break;
        default: ok = LoadMod(stream, target); break;
    }
    // Whatever a file states, playback must stay inside each frame store.
    for (auto& s : p.Song.SampleTable) ClampSampleToStore(s);
    return ok;
}

}  // namespace zq

namespace zq {

namespace {

constexpr uint8_t LoadFailedCode = 2;

// Channel counts that choose the mixer's amplification: up to 4, 8, 16, 32, 64.
constexpr std::array<int, 5> AmplificationLimits = {4, 8, 16, 32, 64};

// Writes one frame just past the part that plays, so a kernel reading the frame after the position
// finds a fitting value. This needs room for index Length in an unlooped store. With Length 100,
// f[100] repeats f[99]; a forward loop from 20 to 80 puts f[20] into f[80], so the last frame
// leads into the loop's start. Other loop types repeat the frame before LoopEnd.
void WriteGuardFrames(Player& p) {
    const int count = std::min<int>(p.PlayState.SampleCount, MaxSamples);
    for (int i = 0; i < count; ++i) {
        TSample& s = p.Song.SampleTable[static_cast<size_t>(i)];
        if (s.Length == 0 || s.SampleData == nullptr) continue;
        uint16_t* f = s.SampleData;
        switch (s.LoopType) {
            case LoopNone: f[s.Length] = f[s.Length - 1]; break;
            case LoopForward: f[s.LoopEnd] = f[s.LoopStart]; break;
            default: f[s.LoopEnd] = f[s.LoopEnd - 1]; break;
        }
    }
}

// The effect memories the rewind clears, and the channel fields it zeroes.
void ClearChannelMemories(Player& p) {
    TPlayState& s = p.PlayState;
    for (int i = 0; i < 256; ++i) {
        s.PatternLoopCount[static_cast<size_t>(i)] = 0;
        s.PatternLoopRow[static_cast<size_t>(i)] = 1;
        TChannel& ch = p.Channels[static_cast<size_t>(i)];
        ch.Active = 0;
        ch.Increment = 0;
        ch.Period = 0;
        ch.Sample = 0;
        ch.Instrument = 0;
        ch.Volume = 0;
        ch.Effect = 0;
        ch.EffectParam = 0;
        ch.VolumeCmd = 0;
        ch.SamplePos = SampleStartPos;
    }
    s.BasePeriod.fill(0);
    s.BaseVolume.fill(0);
    s.LastInstrument.fill(0);
    s.PrevEffect.fill(0);
    s.PrevVolumeCmd.fill(0);
    s.VibratoParam.fill(0);
    s.VibratoDepth.fill(0);
    s.VibratoSpeed.fill(0);
    s.VibratoPos.fill(0);
    s.VibratoHalf.fill(0);
    s.VibratoWave.fill(0);
    s.TremoloParam.fill(0);
    s.TremoloDepth.fill(0);
    s.TremoloSpeed.fill(0);
    s.TremoloPos.fill(0);
    s.TremoloHalf.fill(0);
    s.TremoloWave.fill(0);
    s.GlidePeriod.fill(0);
    s.PanSlideMemory.fill(0);
    s.VolSlideMemory.fill(0);
    s.ChanVolSlideMemory.fill(0);
    s.PortaMemory.fill(0);
    s.RetrigMemory.fill(0);
    s.Glissando.fill(0);
    s.NoteDelayActive.fill(0);
    s.TempoSlideMemory.fill(0);
    // PortaSpeed, PortaTarget, the volume-column panning memories and the
    // global volume slide memory keep their values across a rewind.
}

// The first playable order from 0, for the restart position.
uint8_t FirstPlayableOrder(Player& p) {
    // FindPlayableOrder works on CurrentOrder in place, so the caller's order is saved here and
    // put back after the search.
    const uint8_t saved = p.PlayState.CurrentOrder;
    p.PlayState.CurrentOrder = 0;
    FindPlayableOrder(p);
    const uint8_t first = p.PlayState.CurrentOrder;
    p.PlayState.CurrentOrder = saved;
    return first;
}

}  // namespace

void ClearPatternTable(Player& p) { p.Song.ClearPatternTable(); }

void StopAllVoices(Player& p) {
    for (auto& ch : p.Channels) ch.Active = 0;
}

void ResetChannelPanning(Player& p) {
    for (int i = 0; i < p.PlayState.ChannelCount; ++i) {
        TChannel& ch = p.Channels[static_cast<size_t>(i)];
        ch.Panning = ch.DefaultPanning;
    }
}

// Parent numbers count from 1: with 4 channels, records 0 to 3 get parents 1 to 4, and records 4
// to 255 get none and are silenced. The first ChannelCount records keep their Active flag, which
// is why StartSong also calls StopAllVoices.
void ResetChannels(Player& p) {
    for (int i = 0; i < 256; ++i) {
        TChannel& ch = p.Channels[static_cast<size_t>(i)];
        ResetChannelFilter(ch);
        ch.ChannelVolume = ch.DefaultChannelVolume;
        if (i < p.PlayState.ChannelCount) {
            ch.ParentChannel = static_cast<uint16_t>(i + 1);
        } else {
            ch.ParentChannel = NoParentChannel;
            ch.Active = 0;
        }
    }
}

void RewindSong(Player& p) {
    TPlayState& s = p.PlayState;
    p.LoopCount = 0;
    p.SongEnded = false;
    WriteGuardFrames(p);
    s.TickCounter = 0;
    s.FramesSinceTick = 1;
    s.CurrentOrder = 0;
    // The search must come before the OrderList lookup, which takes the pattern of the order found
    // rather than of order 0.
    FindPlayableOrder(p);
    s.CurrentPattern = p.Song.OrderList[s.CurrentOrder];
    s.CurrentRow = 1;
    StartTickClock(p);
    s.PatternDelay = 0;
    // Replaces any RestartPosition set before the rewind.
    s.RestartPosition = FirstPlayableOrder(p);
    ClearChannelMemories(p);
    s.JumpPending = false;
}

void ResetPlayState(Player& p) {
    TPlayState& s = p.PlayState;
    s.ChannelCount = 255;
    // With no samples counted, the WriteGuardFrames call below has nothing to do.
    s.SampleCount = 0;
    p.LoopCount = 0;
    p.SongEnded = false;
    WriteGuardFrames(p);
    s.CurrentPattern = p.Song.OrderList[s.CurrentOrder];
    s.CurrentRow = 1;
    StartTickClock(p);
    s.PatternDelay = 0;
    ClearChannelMemories(p);
    s.JumpPending = false;
    p.SongReady = true;
    s.CurrentPattern = 0;
}

bool LoadSong(Player& p, TDatenStream& stream, bool chooseAmplification, uint8_t maxLoops) {
    TPlayState& s = p.PlayState;
    for (int i = 0; i < 256; ++i) {
        p.Song.ResetSample(i);
        p.Song.ResetInstrument(i);
    }
    p.MaxLoops = maxLoops;
    // Every record counts until the song starts and its records are looked at.
    p.VoiceLimit = MaxChannels;
    // The host's callback stays installed: it is the one who needs to hear
    // that this load failed. Without one, events go nowhere.
    bool result = false;

    ClearPatternTable(p);
    ResetPlayState(p);

    // These values stand wherever the loader sets nothing of its own.
    p.Song.LinearSlides = 0;
    s.RestartPosition = 0;
    p.Song.PatternRows.fill(64);
    s.Speed = 6;
    s.Tempo = 125;
    s.GlobalVolume = 64;
    s.MixingVolume = 64;
    for (auto& ch : p.Channels) ch.DefaultChannelVolume = 64;

    p.ModuleType = DetectFormat(stream);
    const bool loaded = CallLoader(p, p.ModuleType, stream);
    // The file's own start timing, before the first row's commands (the
    // priming run below) can change it.
    p.Song.StatedSpeed = s.Speed;
    p.Song.StatedTempo = s.Tempo;

    p.Song.SongTitle = TrimText(p.Song.SongTitle);
    p.Song.SongMessage = TrimText(p.Song.SongMessage);

    // The file's volumes are set aside and zeroed for the priming run. Restoring them afterwards
    // also drops any change the first row made to them. After a failed load they stay at zero.
    const uint8_t globalVolume = s.GlobalVolume;
    const uint8_t mixingVolume = s.MixingVolume;
    s.GlobalVolume = 0;
    s.MixingVolume = 0;

    if (!loaded) {
        RaiseEvent(p, EventLoadFailed, LoadFailedCode, 0, LoadFailedText);
    } else {
        RewindSong(p);
        // Stays true after LoadSong returns, until StartSong clears it.
        p.Loading = true;
        p.VisitedOrder.fill(false);
        p.VisitedOrder[s.CurrentOrder] = true;
        if (chooseAmplification) {
            for (size_t i = 0; i < AmplificationLimits.size(); ++i) {
                // Each band starts one above the previous limit: 6 channels fall in 5 to 8 and
                // give index 1. A count of 0 or above 64 matches no band and leaves the index as
                // it was.
                const int lower = i == 0 ? 1 : AmplificationLimits[i - 1] + 1;
                if (s.ChannelCount >= lower && s.ChannelCount <= AmplificationLimits[i])
                    p.AmplificationIndex = static_cast<uint8_t>(i);
            }
        }
        // Priming run: the first row once, with only the flow effects acting,
        // so that its speed, tempo and jumps are in force before play starts.
        p.SongReady = false;
        result = true;
        NewRowAllChannels(p);
        UpdateChannels(p);
        p.SongReady = true;
        // Puts panning, filters and channel volumes back to their defaults after the priming run.
        ResetChannelPanning(p);
        ResetChannels(p);
        s.CurrentPattern = 0;
        s.GlobalVolume = globalVolume;
        s.MixingVolume = mixingVolume;
    }
    // Taken last, so that after a successful load it holds the restored volumes. A failed load is
    // copied too.
    p.StartState = p.PlayState;
    return result;
}

void LoadModule(Player& p, TDatenStream& stream) {
    // A failed load leaves the sequencer unstarted.
    if (LoadSong(p, stream, true, 255)) StartSong(p);
}

void StartSong(Player& p) {
    TPlayState& s = p.PlayState;
    ResetChannelPanning(p);
    ResetChannels(p);
    StopAllVoices(p);
    s.CurrentOrder = s.RestartPosition;
    // Row 0 lies before the first row, so none has started yet; RewindSong sets 1 because the
    // priming run plays that row at once.
    s.CurrentRow = 0;
    s.CurrentPattern = p.Song.OrderList[s.CurrentOrder];
    p.Loading = false;
    s.SequencerOn = true;
    // LoadSong had raised VoiceLimit to MaxChannels for the loading and priming.
    FindVoiceLimit(p);
}

}  // namespace zq
