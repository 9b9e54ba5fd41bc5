// The song model's tracks: made cleared, whether new, reused from an earlier
// song or already in place; as long as their pattern; empty ones given back.
// Its instrument slots: records of their own only once written.
#include "player/formats/song.h"

#include <gtest/gtest.h>

#include <memory>

namespace zq::song_model_test {

// One value into every column of entry r (cut to each column's width).
void Put(TTrack& t, size_t r, uint16_t value) {
    t.InstrumentColumn[r] = value;
    t.NoteColumn[r] = value;
    t.RawNoteColumn[r] = static_cast<uint8_t>(value);
    t.EffectColumn[r] = static_cast<uint8_t>(value);
    t.ParamColumn[r] = static_cast<uint8_t>(value);
    t.VolumeColumn[r] = static_cast<uint8_t>(value);
}

void Scribble(TTrack& t) {
    for (size_t r = 0; r < t.Rows(); ++r) Put(t, r, static_cast<uint16_t>(r + 1));
}

// Reads every entry a reader could ask for, past the rows as well.
bool IsClear(const TTrack& t) {
    for (size_t r = 0; r < MaxRows + 2; ++r)
        if (t.InstrumentColumn[r] || t.NoteColumn[r] || t.RawNoteColumn[r] || t.EffectColumn[r] ||
            t.ParamColumn[r] || t.VolumeColumn[r])
            return false;
    return true;
}

TEST(SongModel, TracksComeClearedWhetherNewReusedOrInPlace) {
    auto song = std::make_unique<TSong>();
    // An earlier song of 3 patterns x 64 channels, every cell written.
    for (int p = 0; p < 3; ++p)
        for (const auto& slot : song->CreateTracks(p, 64)) Scribble(*slot);
    song->ClearPatternTable();
    EXPECT_FALSE(song->PatternPresent(0));

    // The next song takes the spare tracks first, then new ones; one pattern
    // is made twice over and a single track on top of bulk ones.
    for (int p = 0; p < 4; ++p) {
        const auto slots = song->CreateTracks(p * 60, 64);
        ASSERT_EQ(slots.size(), 64u);
        for (const auto& slot : slots) {
            ASSERT_NE(slot, nullptr);
            EXPECT_TRUE(IsClear(*slot)) << "pattern " << p * 60;
            Scribble(*slot);
        }
    }
    EXPECT_TRUE(song->SpareTracks.empty());
    const TTrack* before = song->Track(60, 5);
    for (const auto& slot : song->CreateTracks(60, 64)) EXPECT_TRUE(IsClear(*slot));
    EXPECT_EQ(song->Track(60, 5), before) << "a track in place is cleared, not replaced";
    Scribble(song->CreateTrack(60, 5));
    EXPECT_EQ(song->Track(60, 5)->Rows(), MaxRows) << "a track made by hand has room for every row";
    EXPECT_TRUE(IsClear(song->CreateTrack(60, 5)));

    // Only the slots asked for; 0 and 256 are the ends.
    EXPECT_EQ(song->Track(60, 64), nullptr);
    EXPECT_TRUE(song->CreateTracks(200, 0).empty());
    EXPECT_EQ(song->CreateTracks(201, 256).size(), 256u);
    EXPECT_NE(song->Track(201, 255), nullptr);

    // Clearing hands every track back exactly once.
    song->ClearPatternTable();
    EXPECT_EQ(song->SpareTracks.size(), 4u * 64 + 256);
}

// A loader's tracks are as long as the pattern says at the time; a spare
// track too short for the next pattern is not stretched over its rows.
TEST(SongModel, TracksHoldTheRowsOfTheirPattern) {
    auto song = std::make_unique<TSong>();
    struct Case {
        uint16_t Rows;
        uint16_t SpareRows;  // of the spare track the slot takes first (0: none)
    };
    for (const Case c : {Case{1, 0}, Case{64, 0}, Case{256, 0}, Case{200, 64}, Case{64, 200}, Case{1, 256}}) {
        SCOPED_TRACE(testing::Message() << c.Rows << " rows after a spare of " << c.SpareRows);
        song->ClearPatternTable();
        song->SpareTracks.clear();
        if (c.SpareRows > 0) {
            song->PatternRows[9] = c.SpareRows;
            Scribble(*song->CreateTracks(9, 1)[0]);
            song->ClearPatternTable();
        }
        song->PatternRows[3] = c.Rows;
        TTrack& t = *song->CreateTracks(3, 1)[0];
        EXPECT_EQ(t.Rows(), c.Rows);
        EXPECT_EQ(t.NoteColumn.size(), c.Rows);
        EXPECT_GE(t.Capacity(), c.Rows);
        EXPECT_TRUE(IsClear(t));
        t.NoteColumn[c.Rows - 1u] = 61;
        t.VolumeColumn[c.Rows - 1u] = 0x50;
        const TTrack& view = t;
        EXPECT_EQ(view.NoteColumn[c.Rows - 1u], 61);
        EXPECT_EQ(view.VolumeColumn[c.Rows - 1u], 0x50);
    }
}

// Past its rows a track reads as empty, and a write there changes neither
// its rows nor its neighbour's (the sanitizer build sees any byte outside).
TEST(SongModel, RowsPastTheEndReadEmptyAndWritesThereStayInTheTrack) {
    auto song = std::make_unique<TSong>();
    song->PatternRows[0] = 4;
    const auto slots = song->CreateTracks(0, 2);
    TTrack& first = *slots[0];
    for (size_t r : {size_t{4}, size_t{5}, size_t{255}, size_t{65535}}) Put(first, r, 0xFFFF);
    EXPECT_TRUE(IsClear(first));
    EXPECT_TRUE(IsClear(*slots[1]));
    EXPECT_TRUE(IsClear(TTrack::None()));
    EXPECT_EQ(TTrack::None().Rows(), 0);
}

// A filled pattern gives back the tracks its cells never reach; the rest
// keep every row, and the pattern stays present.
TEST(SongModel, TrimmingGivesBackOnlyEmptyTracks) {
    auto song = std::make_unique<TSong>();
    song->PatternRows[5] = 64;
    const auto slots = song->CreateTracks(5, 8);
    slots[2]->EffectColumn[63] = 1;  // one byte in the last row keeps a track
    slots[6]->VolumeColumn[0] = 0x10;
    song->TrimTracks(5);
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        const TTrack* t = song->Track(5, c);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Rows(), c == 2 || c == 6 ? 64 : 0);
    }
    EXPECT_TRUE(song->PatternPresent(5));
    EXPECT_EQ(song->Track(5, 2)->EffectColumn[63], 1);
    EXPECT_EQ(song->Track(5, 6)->VolumeColumn[0], 0x10);
    song->TrimTracks(77);  // no pattern there: nothing made
    EXPECT_FALSE(song->PatternPresent(77));
}

// Blank tracks make a pattern present and read as empty; a channel takes
// its rows when written, once, and keeps what was written.
TEST(SongModel, BlankTracksTakeTheirRowsWhenWritten) {
    auto song = std::make_unique<TSong>();
    // A spare track of more rows than the pattern, to be reused cleared.
    song->PatternRows[1] = 256;
    Scribble(*song->CreateTracks(1, 1)[0]);
    song->ClearPatternTable();

    song->PatternRows[4] = 32;
    song->CreateBlankTracks(4, 3);
    EXPECT_TRUE(song->PatternPresent(4));
    for (int c = 0; c < 3; ++c) {
        ASSERT_NE(song->Track(4, c), nullptr);
        EXPECT_EQ(song->Track(4, c)->Rows(), 0);
        EXPECT_TRUE(IsClear(*song->Track(4, c)));
    }
    EXPECT_EQ(song->Track(4, 3), nullptr);

    TTrack& written = song->WritableTrack(4, 1);
    EXPECT_EQ(written.Rows(), 32);
    EXPECT_TRUE(IsClear(written));
    written.NoteColumn[31] = 61;
    EXPECT_EQ(&song->WritableTrack(4, 1), &written) << "a track with its rows is taken as it is";
    EXPECT_EQ(song->Track(4, 1)->NoteColumn[31], 61);
    EXPECT_EQ(song->Track(4, 0)->Rows(), 0);
    EXPECT_EQ(song->WritableTrack(4, 7).Rows(), 32) << "a channel past the blank ones is made";
}

TEST(SongModel, InstrumentSlotsReadAsResetUntilWritten) {
    auto song = std::make_unique<TSong>();
    TInstrumentTable& table = song->InstrumentTable;
    const auto looksReset = [](const TInstrument& ins) {
        return ins.Present == 0 && ins.NewNoteAction == 2 && ins.FilterCutoff == 255 && ins.FilterResonance == 255 &&
               ins.InstrumentName.empty();
    };
    const auto looksNew = [](const TInstrument& ins) {
        return ins.Present == 0 && ins.NewNoteAction == 0 && ins.FilterCutoff == 0 && ins.FilterResonance == 0;
    };
    EXPECT_TRUE(looksNew(table[5])) << "never reset";
    song->ResetInstrument(5);
    EXPECT_TRUE(looksReset(table[5]));
    EXPECT_FALSE(table.HasRecord(5)) << "a reset slot needs no record of its own";

    TInstrument& ins = table.Writable(5);
    EXPECT_TRUE(looksReset(ins)) << "the record starts as the slot read";
    ins.Present = 1;
    ins.InstrumentName = "lead";
    ins.NoteMap[240] = 7;
    EXPECT_EQ(&table.Writable(5), &ins) << "a slot with a record keeps it";
    EXPECT_EQ(table[5].InstrumentName, "lead");
    EXPECT_EQ(table[5].NoteMap[240], 7);
    EXPECT_TRUE(looksNew(table[4]));
    EXPECT_TRUE(looksNew(table[6]));

    int present = 0;
    size_t slots = 0;
    for (const TInstrument& i : table) {
        present += i.Present;
        ++slots;
    }
    EXPECT_EQ(present, 1);
    EXPECT_EQ(slots, static_cast<size_t>(MaxInstruments));

    song->ResetInstrument(5);
    EXPECT_FALSE(table.HasRecord(5));
    EXPECT_TRUE(looksReset(table[5])) << "a reset forgets what was written";

    // Slots past the table read as new and are never written through.
    EXPECT_TRUE(looksNew(table[MaxInstruments]));
    table.Writable(100000).Present = 1;
    EXPECT_EQ(table[MaxInstruments - 1].Present, 1) << "a write past the table lands in the last slot";
    EXPECT_EQ(table[100000].Present, 0);
    song->ResetInstrument(100000);  // nothing to reset there, and no harm
}

}  // namespace zq::song_model_test
