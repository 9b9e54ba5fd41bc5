// The song model's tracks: made cleared, whether new, reused from an earlier
// song or already in place.
#include "player/formats/song.h"

#include <gtest/gtest.h>

#include <memory>

namespace zq::song_model_test {

void Scribble(TTrack& t) {
    for (size_t r = 0; r < MaxRows; ++r) {
        t.InstrumentColumn[r] = 7;
        t.NoteColumn[r] = 49;
        t.RawNoteColumn[r] = 3;
        t.EffectColumn[r] = 12;
        t.ParamColumn[r] = 0x40;
        t.VolumeColumn[r] = 33;
    }
}

bool IsClear(const TTrack& t) {
    for (size_t r = 0; r < MaxRows; ++r)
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
    TTrack& single = song->CreateTrack(60, 5);
    EXPECT_EQ(&single, before);

    // Only the slots asked for; 0 and 256 are the ends.
    EXPECT_EQ(song->Track(60, 64), nullptr);
    EXPECT_TRUE(song->CreateTracks(200, 0).empty());
    EXPECT_EQ(song->CreateTracks(201, 256).size(), 256u);
    EXPECT_NE(song->Track(201, 255), nullptr);

    // Clearing hands every track back exactly once.
    song->ClearPatternTable();
    EXPECT_EQ(song->SpareTracks.size(), 4u * 64 + 256);
}

}  // namespace zq::song_model_test
