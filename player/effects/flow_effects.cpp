// Flow and timing effects. They only set play-state fields; the sequencer
// moves the song when the next row is due.
#include "player/effects/flow_effects.h"

#include <algorithm>

#include "player/channels/row_processing.h"
#include "player/effects/effect_common.h"
#include "player/sequencer.h"

namespace zq {

namespace {

constexpr uint8_t TempoThreshold = 32;  // MOD/XM: A below this sets the speed, from it the tempo
// The tempo range of S3M and IT. Below it, T is a slide in IT (T0x down, T1x
// up) and means nothing in S3M: set literally, T01 would give 2.5 s per tick.
constexpr uint8_t LowestTempo = 32;
constexpr uint8_t HighestTempo = 255;
constexpr uint8_t TempoSlideUpNibble = 1;

// Flow handlers restore on the first tick like every other handler; the
// restore itself does nothing while the song is not ready.
void RestoreOnFirstTick(Player& p, uint8_t channel) {
    if (fx::FirstTick(p)) RestoreChannel(p, channel);
}

}  // namespace

void SetTempo(Player& p, uint8_t tempo) {
    p.PlayState.Tempo = tempo;
    RetuneTickClock(p);
}

void SetSpeed(Player& p, uint8_t channel, uint8_t param) {
    RestoreOnFirstTick(p, channel);
    if (!fx::FirstTick(p) || param == 0) return;
    switch (p.ModuleType) {
        case mtMod:
        case mtXm:
            if (param >= TempoThreshold)
                SetTempo(p, param);
            else
                p.PlayState.Speed = param;
            break;
        case mtS3m:
        case mtIt: p.PlayState.Speed = param; break;
        default: break;
    }
}

void PositionJump(Player& p, uint8_t channel, uint8_t param) {
    RestoreOnFirstTick(p, channel);
    if (!fx::LastTick(p)) return;
    TPlayState& s = p.PlayState;
    const int positions = OrderPositions(p);
    s.PositionJumped = 1;
    s.JumpPending = true;
    s.JumpOrder = static_cast<uint8_t>(param >= positions ? positions - 1 : param);
    s.JumpPattern = p.Song.OrderList[s.JumpOrder];
    s.JumpRow = 1;
}

void PatternBreak(Player& p, uint8_t channel, uint8_t param) {
    RestoreOnFirstTick(p, channel);
    if (!fx::LastTick(p)) return;
    TPlayState& s = p.PlayState;
    s.JumpPending = true;
    if (!s.PositionJumped) {
        const int next = s.CurrentOrder + 1;
        s.JumpOrder = static_cast<uint8_t>(next >= OrderPositions(p) ? 0 : next);
        s.JumpPattern = p.Song.OrderList[s.JumpOrder];
    }
    // Two decimal digits; a digit above 9 counts as it is.
    s.JumpRow = static_cast<uint16_t>(10 * fx::HighNibble(param) + fx::LowNibble(param) + 1);
    if (s.JumpRow > p.Song.PatternRows[s.JumpPattern]) s.JumpRow = 1;
}

namespace {

// IT T0x/T1x: x down or up on every tick of the row but the first, kept in
// the format's range. T00 and T10 repeat the channel's last slide, direction
// and amount; before any slide they do nothing.
void SlideTempo(Player& p, uint8_t channel, uint8_t param) {
    uint8_t& memory = p.PlayState.TempoSlideMemory[channel];
    if (fx::LowNibble(param) != 0) memory = param;
    if (fx::FirstTick(p) || memory == 0) return;
    const int amount = fx::LowNibble(memory);
    const int direction = fx::HighNibble(memory) == TempoSlideUpNibble ? 1 : -1;
    const int tempo = std::clamp(p.PlayState.Tempo + direction * amount, int{LowestTempo}, int{HighestTempo});
    SetTempo(p, static_cast<uint8_t>(tempo));
}

}  // namespace

void SetTempoEffect(Player& p, uint8_t channel, uint8_t param) {
    RestoreOnFirstTick(p, channel);
    if (param >= LowestTempo) {
        if (fx::FirstTick(p)) SetTempo(p, param);
        return;
    }
    switch (p.ModuleType) {
        case mtIt: SlideTempo(p, channel, param); break;
        case mtS3m: break;  // outside the format's range: the tempo stays
        default:
            // MOD and XM have no T command; only a VATM song playing by their
            // rules carries one, and it sets what it says, as it always did.
            if (fx::FirstTick(p)) SetTempo(p, param);
            break;
    }
}

void PatternLoop(Player& p, uint8_t channel, uint8_t param) {
    RestoreOnFirstTick(p, channel);
    if (!fx::LastTick(p)) return;
    TPlayState& s = p.PlayState;
    const uint8_t y = fx::LowNibble(param);
    if (y == 0) {
        s.PatternLoopRow[channel] = static_cast<uint8_t>(s.CurrentRow & 0xFF);
        return;
    }
    if (s.PatternLoopCount[channel] == 0)
        s.PatternLoopCount[channel] = y;
    else
        --s.PatternLoopCount[channel];
    if (s.PatternLoopCount[channel] > 0) {
        s.CurrentRow = static_cast<uint16_t>(s.PatternLoopRow[channel] - 1);
        s.PatternLoopJump = 1;
    }
}

void PatternDelayEffect(Player& p, uint8_t channel, uint8_t param) {
    RestoreOnFirstTick(p, channel);
    if (fx::FirstTick(p) && p.PlayState.PatternDelay == 0)
        p.PlayState.PatternDelay = static_cast<uint8_t>(fx::LowNibble(param) + 1);
}

}  // namespace zq
