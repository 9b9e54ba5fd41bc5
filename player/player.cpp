// Player start-up, shutdown and the event dispatcher.
#include "player/player.h"

namespace zq {

Player::Player(TRandom& random) : Random(random) { InitPlayer(*this); }

Player::~Player() { DonePlayer(*this); }

void InitPlayer(Player& p) {
    p.Song.ClearPatternTable();
    p.Song.PatternRows.fill(0);
    for (auto& s : p.Song.SampleTable) s.Length = 0;
    p.SongReady = false;
    p.EventGuard = false;
    // Copies PlayState as it stands, without resetting it first; when the constructor calls, that
    // is its freshly constructed value.
    p.StartState = p.PlayState;
}

void DonePlayer(Player& p) {
    for (int i = 0; i < 256; ++i) ReleaseSampleData(p.Song, static_cast<uint16_t>(i));
    p.Song.SongMessage.clear();
    p.Song.SongTitle.clear();
    for (size_t i = 0; i < p.Song.InstrumentTable.size(); ++i) p.Song.InstrumentTable.Reset(i);
    for (auto& s : p.Song.SampleTable) {
        s.SampleName.clear();
        s.SampleFileName.clear();
    }
}

// The mode picks the flags: mode 0 passes true, false for EventLoadFailed and EventUnused, false,
// false for EventSaturation, and drops other types; mode 1 passes true, true whatever the type.
// Other modes deliver nothing.
void RaiseEvent(Player& p, int32_t type, int32_t code, int32_t mode, const std::string& text) {
    // An event raised from inside the callback is dropped, not queued, so a handler that triggers
    // another one cannot recurse.
    if (p.EventGuard) return;
    p.EventGuard = true;
    if (p.OnPlayerEvent) {
        if (mode == 0) {
            if (type == EventLoadFailed || type == EventUnused)
                p.OnPlayerEvent(type, code, true, false, text);
            else if (type == EventSaturation)
                p.OnPlayerEvent(type, code, false, false, text);
        } else if (mode == 1) {
            p.OnPlayerEvent(type, code, true, true, text);
        }
    }
    p.EventGuard = false;
}

}  // namespace zq
