// A voice's life after the note trigger: instrument start (envelopes, fade,
// filter settings, new-note action), the per-tick envelope and fade step,
// key-off and note fade, and the background voices in the virtual channels
// (new-note actions and duplicate checks).
#pragma once

#include <cstdint>

namespace zq {

struct Player;
struct TInstrument;

// Codes of TInstrument/TChannel::NewNoteAction.
inline constexpr uint8_t NnaCut = 0;
inline constexpr uint8_t NnaContinue = 1;
inline constexpr uint8_t NnaNoteOff = 2;
inline constexpr uint8_t NnaNoteFade = 3;

// Codes of DuplicateCheckType.
inline constexpr uint8_t DctOff = 0;
inline constexpr uint8_t DctNote = 1;
inline constexpr uint8_t DctSample = 2;
inline constexpr uint8_t DctInstrument = 3;

// Codes of DuplicateCheckAction.
inline constexpr uint8_t DcaCut = 0;
inline constexpr uint8_t DcaNoteOff = 1;
inline constexpr uint8_t DcaNoteFade = 2;

// Fade step of a voice sent to the background by MoveToBackground.
inline constexpr int64_t BackgroundFadeStep = 24000;

enum class TStartMode : uint8_t { Full, EnvelopesOnly };

// The instrument record an instrument number refers to; numbers past the
// table read the empty record 0.
const TInstrument& InstrumentRecord(const Player& p, uint32_t instrument);

void StartInstrument(Player& p, uint8_t channel, TStartMode mode);
void AdvanceEnvelopes(Player& p, uint8_t channel);
// AdvanceEnvelopes for every record, skipping those it could not change: an
// idle record whose fade and envelopes stand still. The cost of a tick then
// follows the voices in use, not the 256 records.
void AdvanceAllEnvelopes(Player& p);
void KeyOff(Player& p, uint8_t channel);
void NoteFade(Player& p, uint8_t channel);
void MoveToBackground(Player& p, uint8_t channel);
void NewNoteCheck(Player& p, uint8_t channel, uint16_t instrument, uint16_t note);

// A virtual channel to take the old voice of a pattern channel; 0 = none.
uint8_t ChooseVirtualChannel(Player& p, uint8_t channel);

// The end of the records that per-tick work visits: the pattern channels and
// every record above them that is not inert (Player::VoiceLimit).
int VoiceEnd(const Player& p);
// Sets VoiceLimit from the records as they stand (after a start or a restore).
void FindVoiceLimit(Player& p);

}  // namespace zq
