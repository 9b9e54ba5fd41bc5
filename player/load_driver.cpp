// The load driver.
#include "player/load_driver.h"

#include <cstring>

namespace zq {

uint8_t DetectFormat(TDatenStream& stream) {
    uint8_t head[48] = {};
    stream.Seek(0);
    const int32_t got = stream.Read(head, sizeof head);
    auto has = [&](int offset, const char* tag) {
        const auto len = static_cast<int32_t>(std::strlen(tag));
        return got >= offset + len && std::memcmp(head + offset, tag, static_cast<size_t>(len)) == 0;
    };
    uint8_t type = mtMod;
    if (has(44, "SCRM")) type = mtS3m;
    if (has(0, "Extended Module: ")) type = mtXm;
    if (has(0, "IMPM")) type = mtIt;
    if (has(0, "VATM")) type = mtVatm;
    return type;
}

std::string TrimText(const std::string& text) {
    size_t first = 0;
    while (first < text.size() && static_cast<unsigned char>(text[first]) < 33) ++first;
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

bool LoadSong(Player& p, TDatenStream& stream, bool /*chooseAmplification*/, uint8_t maxLoops) {
    for (int i = 0; i < 256; ++i) {
        p.Song.ResetSample(i);
        p.Song.ResetInstrument(i);
    }
    p.MaxLoops = maxLoops;
    p.Song.ClearPatternTable();
    p.PlayState = TPlayState{};
    p.PlayState.ChannelCount = 255;
    p.Song.LinearSlides = 0;
    p.PlayState.RestartPosition = 0;
    p.Song.PatternRows.fill(64);
    p.PlayState.Speed = 6;
    p.PlayState.Tempo = 125;
    p.PlayState.GlobalVolume = 64;
    p.PlayState.MixingVolume = 64;
    for (auto& ch : p.Channels) ch.DefaultChannelVolume = 64;
    p.ModuleType = DetectFormat(stream);
    const bool ok = CallLoader(p, p.ModuleType, stream);
    p.Song.SongTitle = TrimText(p.Song.SongTitle);
    p.Song.SongMessage = TrimText(p.Song.SongMessage);
    if (!ok) RaiseEvent(p, EventLoadFailed, 2, 0, LoadFailedText);
    p.StartState = p.PlayState;
    return ok;
}

void LoadModule(Player& p, TDatenStream& stream) { LoadSong(p, stream, true, 255); }

}  // namespace zq
