// The player object. Every table and flag of the player lives here, so that
// several songs can be open at once and every test starts from a fresh player.
// The operations are plain functions over it, one concept per file
// (load_driver, sequencer, mixer, audio_output, channels/..., effects/...).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "player/audio_output.h"
#include "player/channels/channel.h"
#include "player/channels/pitch.h"
#include "player/formats/loaders.h"
#include "player/formats/song.h"
#include "player/mixer.h"
#include "player/play_state.h"
#include "player/random.h"
#include "player/settings.h"

namespace zq {

// Event types of the player's callback.
inline constexpr int32_t EventLoadFailed = 1;
inline constexpr int32_t EventUnused = 2;
inline constexpr int32_t EventSaturation = 3;
inline constexpr char LoadFailedText[] = "Fehler: Datei vielleicht beschädigt!";
inline constexpr char SaturationText[] = "Saturation";

using TPlayerEvent = std::function<void(int32_t type, int32_t code, bool flagA, bool flagB, const std::string& text)>;

inline constexpr uint16_t DefaultMixRate = 44100;

struct Player {
    explicit Player(TRandom& random);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player();

    // Song model and play state.
    TSong Song;
    TPlayState PlayState;
    TPlayState StartState;
    TChannelTable Channels{};
    // Records from this index on are inert: no voice, no fade or envelope
    // under way, no pattern channel owning them. Per-tick work stops here,
    // so that its cost follows the voices a song uses, not the 256 records.
    // 256 (everything counts) until a song is started.
    uint16_t VoiceLimit = 256;

    // Load driver.
    uint8_t ModuleType = mtMod;
    bool SongReady = false;
    bool Loading = false;
    uint8_t MaxLoops = 0;
    uint8_t AmplificationIndex = 0;
    int32_t Separation = 0;  // stereo separation; only VATM songs set it

    // Sequencer bookkeeping outside the play state.
    std::array<bool, 256> VisitedOrder{};
    uint8_t LoopCount = 0;
    bool SongEnded = false;

    // Steps of recent periods (a cache; see TPeriodStepMemo).
    TPeriodStepMemo PeriodSteps;

    // Effects: the channel the dispatcher is working on.
    uint16_t CurrentChannel = 0;

    // Settings and events.
    uint16_t MixRate = DefaultMixRate;
    TPlaybackSettings Settings;  // the design's sound unless a host asks for more
    // Pattern channels a host has silenced, with the background voices they
    // started; the song runs on as if they played.
    std::array<bool, MaxChannels> MutedChannels{};
    bool Stereo = false;
    bool SixteenBit = false;
    TPlayerEvent OnPlayerEvent;
    bool EventGuard = false;
    // Told after every tick, for a host that hands out mixed frames later
    // than it mixes them and must say which tick produced them. A plain
    // pointer: it runs inside the mixer and must cost next to nothing.
    void (*OnTick)(void* context, const Player& p) = nullptr;
    void* OnTickContext = nullptr;

    // What a game steers while the song plays; beyond the design, so the
    // neutral values leave every computation as it was. The gain scales the
    // sums before the output clip from the next mixed frame on; the tempo and
    // pitch factors take effect at the next tick, and so does a queued order
    // (taken when the current pattern ends, instead of the next order).
    double OutputGain = 1.0;
    double TempoFactor = 1.0;
    double PitchFactor = 1.0;
    bool TempoFactorChanged = false;
    double PitchFactorApplied = 1.0;  // the factor the voices' steps hold now
    int16_t QueuedOrder = -1;

    // Output.
    TMixerScratch Mix;
    TAudioOutput Output;

    // The program-wide generator (random waveforms).
    TRandom& Random;

    // What loaders write into.
    TLoadTarget LoadTarget() { return TLoadTarget{Song, PlayState, Channels, ModuleType, Separation}; }
};

// Start-up and shutdown of a player (the constructor and destructor call them).
void InitPlayer(Player& p);
void DonePlayer(Player& p);

// The event dispatcher: delivers one event unless another is being delivered.
void RaiseEvent(Player& p, int32_t type, int32_t code, int32_t mode, const std::string& text);

}  // namespace zq
