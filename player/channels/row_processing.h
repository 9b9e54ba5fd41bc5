// Row processing: turns a pattern cell into channel state (note, instrument,
// sample, period, loop points, volume) and runs the per-tick channel step.
#pragma once

#include <cstdint>

namespace zq {

struct Player;
struct TChannel;
struct TSample;

// Starts the channel's part of a row: pattern and row as the sequencer counts
// them (rows from 1).
void ProcessRow(Player& p, uint8_t channel, uint8_t pattern, uint16_t row);

// Undoes last tick's modulation: period and volume back to their base values.
void RestoreChannel(Player& p, uint8_t channel);

// Per tick: envelopes of all 256 records, then the effects of each pattern channel.
void TickChannels(Player& p);

// The end of the pattern channels that rows and ticks visit: those the
// song's cells reach, where the loader counted them (an IT plays on 64
// channel slots, most songs fill a few). A channel no cell ever reaches
// never plays a note, and every per-row and per-tick step leaves it as it is.
int PatternChannelEnd(const Player& p);

// The period a played note gives with a sample under the song's rules
// (MOD/S3M/XM/IT, Amiga or linear periods). Returns false for a module type
// that computes no period.
bool NotePeriod(const Player& p, const TSample& sample, uint16_t note, int32_t& period);

// Loop fields of a channel from a sample's normal loop, or its sustain loop.
void SetLoopRegion(TChannel& ch, const TSample& sample, bool sustainLoop);

// SetLoopRegion with the normal loop, and a pending switch to the sustain
// loop if the sample has one (the note trigger's variant).
void LoadLoopFields(TChannel& ch, const TSample& sample);

}  // namespace zq
