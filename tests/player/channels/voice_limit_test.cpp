// Per-tick work stops at the voice limit, the last record a voice has taken,
// and at the last pattern channel the song's cells reach: it must leave a
// song exactly as visiting all 256 records and every channel slot does, and
// the records past the limit must stay as the start left them (the song
// map's checkpoints take those from the state after the load).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "player/channels/envelopes.h"
#include "player/load_driver.h"
#include "player/player.h"
#include "player/song_map.h"
#include "tests/support/corpus_modules.h"
#include "tests/support/it_writer.h"
#include "tests/support/module_bytes.h"
#include "tests/support/test_files.h"

namespace voice_limit_test {

using namespace zq;

// The whole play state of a player as one number. Compared only between
// states of one player: its padding bytes and its voices' sample pointers
// are its own.
size_t HashOf(const Player& p, TPlaySnapshot& scratch) {
    TakeSnapshot(p, scratch);
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(&scratch), sizeof scratch));
}

// Plays `ticks` ticks of a song walking up to the voice limit and the last
// channel in use, then the same ticks again from the start with every
// record and channel slot walked, and compares the states after every tick;
// checks too that the records past the limit stay those the song started with.
void ExpectLimitChangesNothing(const std::vector<uint8_t>& bytes, int ticks) {
    auto loaded = test::LoadStarted(bytes);
    ASSERT_TRUE(loaded);
    Player& p = *loaded->P;
    auto start = std::make_unique<TPlaySnapshot>();
    auto scratch = std::make_unique<TPlaySnapshot>();
    TakeSnapshot(p, *start);
    std::vector<size_t> limited;
    for (int tick = 0; tick < ticks && !p.SongEnded; ++tick) {
        StepToNextTick(p);
        limited.push_back(HashOf(p, *scratch));
        for (int v = VoiceEnd(p); v < MaxChannels; ++v) {
            const auto at = static_cast<size_t>(v);
            ASSERT_EQ(std::memcmp(&p.Channels[at], &start->Channels[at], sizeof(TChannel)), 0)
                << "tick " << tick << ": record " << v << " past the limit " << VoiceEnd(p) << " was changed";
        }
    }
    RestoreSnapshot(p, *start);
    const uint8_t used = p.Song.UsedChannels;
    p.Song.UsedChannels = 0;  // unknown: every channel slot is visited
    for (size_t tick = 0; tick < limited.size(); ++tick) {
        p.VoiceLimit = MaxChannels;
        StepToNextTick(p);
        ASSERT_EQ(HashOf(p, *scratch), limited[tick]) << "tick " << tick;
    }
    p.Song.UsedChannels = used;
}

TEST(VoiceLimit, CorpusSongsPlayAsWhenEveryRecordAndChannelIsVisited) {
    const auto files = test::CorpusModules();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    constexpr int Ticks = 1000;  // 20 s at the usual tempo
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        ExpectLimitChangesNothing(test::ReadFile(path), Ticks);
    }
}

// Sixty-four channels play a new note every tick on an instrument whose old
// notes ring on for ever (new-note action continue, no fade-out): the
// background voices fill every record, then the takeover rules choose among
// them, the channels' own and everybody's.
std::vector<uint8_t> CrowdSong(uint8_t newNoteAction) {
    constexpr uint8_t NoteAndInstrument = 0x03;
    constexpr uint16_t Instruments = 0x0D;  // stereo, instruments, linear slides
    constexpr int Channels = 64;
    test::ItModule m;
    m.Flags = Instruments;
    m.Speed = 1;
    test::ItInstrument ins = test::ItInstrument::OnSample(1);
    ins.NewNoteAction = newNoteAction;
    m.Instruments.push_back(ins);
    m.Samples.push_back(test::ItSample::LoopedLevel(64, 20));
    test::ItPattern pattern;
    pattern.Rows = 64;
    test::ItPacker rows;
    for (int row = 0; row < pattern.Rows; ++row) {
        for (int c = 0; c < Channels; ++c)
            rows.Mask(c, NoteAndInstrument).Bytes({static_cast<uint8_t>(48 + (row + c) % 24), 1});
        rows.EndRow();
    }
    pattern.Packed = rows.Done();
    m.Patterns.push_back(pattern);
    m.Orders = {0, 0, 255};
    return test::BuildIt(m);
}

TEST(VoiceLimit, BackgroundVoicesThatFillEveryRecord) {
    struct TCase {
        const char* Name;
        uint8_t Action;
    };
    const TCase cases[] = {{"continue", NnaContinue}, {"note off", NnaNoteOff}, {"note fade", NnaNoteFade}, {"cut", NnaCut}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectLimitChangesNothing(CrowdSong(c.Action), 128);
    }
    // The crowd really reaches the last record.
    auto l = test::LoadStarted(CrowdSong(NnaContinue));
    ASSERT_TRUE(l);
    for (int tick = 0; tick < 64; ++tick) StepToNextTick(*l->P);
    EXPECT_EQ(VoiceEnd(*l->P), MaxChannels);
}

// A restore finds the limit again from the records: a seek into a song
// walks exactly what playing there walks, wherever the limit stood before.
TEST(VoiceLimit, RestoredStateFindsItsLimit) {
    auto l = test::LoadStarted(CrowdSong(NnaContinue));
    ASSERT_TRUE(l);
    Player& p = *l->P;
    const int start = VoiceEnd(p);
    EXPECT_EQ(start, p.PlayState.ChannelCount);
    auto base = std::make_unique<TPlaySnapshot>();
    TakeSnapshot(p, *base);
    for (int tick = 0; tick < 8; ++tick) StepToNextTick(p);
    EXPECT_GT(VoiceEnd(p), start);
    RestoreSnapshot(p, *base);
    EXPECT_EQ(VoiceEnd(p), start);
}

}  // namespace voice_limit_test
