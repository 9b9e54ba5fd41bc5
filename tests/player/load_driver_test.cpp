// The load driver: format detection, text trimming, the failed-load event,
// the snapshot, amplification and the rewind to the first playable order.
#include "player/load_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/effects/effect_codes.h"
#include "player/player.h"
#include "player/sequencer.h"

namespace zq {
namespace {

// The stream is rewound after the write so that a loader reads from the first byte. An empty
// vector skips the write and gives a stream of no bytes, which the "empty" detection case relies
// on.
std::unique_ptr<TDatenStream> StreamOf(const std::vector<uint8_t>& bytes) {
    auto s = std::make_unique<TDatenStream>();
    if (!bytes.empty()) s->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    s->Seek(0);
    return s;
}

// Works on its own copy, so `blank` can be reused and calls can be nested to lay two signatures
// into one buffer. The buffer grows only when the text runs past its end, and no terminator is
// written: 44 bytes with "SCR" at 44 become 47, one short of a full "SCRM".
std::vector<uint8_t> WithText(std::vector<uint8_t> bytes, size_t offset, const char* text) {
    const size_t n = std::strlen(text);
    if (bytes.size() < offset + n) bytes.resize(offset + n);
    std::memcpy(bytes.data() + offset, text, n);
    return bytes;
}

// A 4-channel "M.K." module: one pattern, one order, no samples.
std::vector<uint8_t> TinyMod(const char* tag = "M.K.", int channels = 4) {
    // The header takes 1084 bytes, then come 64 rows of 4-byte cells per channel: 2108 bytes for
    // four channels. The zero fill leaves each order pointing at pattern 0.
    std::vector<uint8_t> m(static_cast<size_t>(1084 + 64 * channels * 4), 0);
    std::memcpy(m.data(), "tiny", 4);
    m[950] = 1;  // song length
    std::memcpy(m.data() + 1080, tag, 4);
    return m;
}

struct DetectCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint8_t expected;
};

TEST(DetectFormat, SignaturesAndTheirPrecedence) {
    const std::vector<uint8_t> blank(64, 0);
    // Long enough for both signature places, 17 bytes at 0 and 4 bytes at 44, which don't overlap.
    // The precedence cases can therefore hold two complete signatures at once.
    const std::vector<DetectCase> cases = {
        {"zeros", std::vector<uint8_t>(10, 0), mtMod},
        {"empty", {}, mtMod},
        {"scrm", WithText(blank, 44, "SCRM"), mtS3m},
        {"xm", WithText(blank, 0, "Extended Module: "), mtXm},
        {"xm without the blank", WithText(blank, 0, "Extended Module:"), mtMod},
        {"xm beats scrm", WithText(WithText(blank, 44, "SCRM"), 0, "Extended Module: "), mtXm},
        {"it beats scrm", WithText(WithText(blank, 44, "SCRM"), 0, "IMPM"), mtIt},
        {"vatm", WithText(blank, 0, "VATM"), mtVatm},
        {"scrm cut short", WithText(std::vector<uint8_t>(44, 0), 44, "SCR"), mtMod},
    };
    for (const auto& c : cases) {
        auto s = StreamOf(c.bytes);
        EXPECT_EQ(DetectFormat(*s), c.expected) << c.name;
    }
}

TEST(TrimText, RemovesControlCharactersAndBlanksAtBothEnds) {
    EXPECT_EQ(TrimText("  word  "), "word");
    // The length is passed because the text starts with a NUL; built from the bare literal, the
    // string would be empty and the case would test nothing new.
    EXPECT_EQ(TrimText(std::string("\0 \t\0", 4)), "");
    EXPECT_EQ(TrimText(""), "");
    EXPECT_EQ(TrimText(std::string("\x01two words\x1f", 11)), "two words");
    // Where char is signed, 0xE4 is negative, so a plain signed comparison with the blank would
    // trim these letters away.
    EXPECT_EQ(TrimText("\xe4x\xe4"), "\xe4x\xe4");  // Latin-1 letters stay
}

// The flags start as the opposite of what the failed load must report, so the checks pass only if
// the callback really set them.
struct Events {
    std::vector<std::pair<int32_t, int32_t>> seen;
    std::string lastText;
    bool flagA = false, flagB = true;
};

TEST(LoadSong, AFailedLoadReachesTheHostsCallbackOnceAndLeavesVolumesAtZero) {
    TRandom random;
    auto p = std::make_unique<Player>(random);
    // The host installs its callback before it loads anything.
    Events ev;
    p->OnPlayerEvent = [&](int32_t type, int32_t code, bool a, bool b, const std::string& text) {
        ev.seen.emplace_back(type, code);
        ev.lastText = text;
        ev.flagA = a;
        ev.flagB = b;
    };
    // "Extended Module: " with a channel count above 64 fails the XM loader.
    std::vector<uint8_t> bad(400, 0);
    std::memcpy(bad.data(), "Extended Module: ", 17);
    // The low byte of the XM header's channel count; 65 is the first value above the limit.
    bad[68] = 65;
    auto s = StreamOf(bad);
    EXPECT_FALSE(LoadSong(*p, *s, true, 255));
    EXPECT_EQ(p->StartState.GlobalVolume, 0);
    EXPECT_EQ(p->StartState.MixingVolume, 0);
    ASSERT_EQ(ev.seen.size(), 1u);
    EXPECT_EQ(ev.seen[0], std::make_pair(1, 2));
    EXPECT_EQ(ev.lastText, "Fehler: Datei vielleicht beschädigt!");
    EXPECT_TRUE(ev.flagA);
    EXPECT_FALSE(ev.flagB);

    // The callback is still the host's for the next load, failed or not.
    auto again = StreamOf(bad);
    // LoadModule reports the failure through the same callback, which takes the count from one to
    // two; the good load after it must add nothing.
    LoadModule(*p, *again);
    EXPECT_EQ(ev.seen.size(), 2u);
    auto good = StreamOf(TinyMod());
    EXPECT_TRUE(LoadSong(*p, *good, true, 255));
    EXPECT_EQ(ev.seen.size(), 2u);
}

TEST(RaiseEvent, AnEventRaisedInsideTheCallbackIsDropped) {
    TRandom random;
    auto p = std::make_unique<Player>(random);
    int calls = 0;
    p->OnPlayerEvent = [&](int32_t, int32_t, bool, bool, const std::string&) {
        ++calls;
        // Without the guard this call would re-enter the callback without end.
        RaiseEvent(*p, EventSaturation, 1, 0, SaturationText);
    };
    RaiseEvent(*p, EventSaturation, 8, 0, SaturationText);
    EXPECT_EQ(calls, 1);
    RaiseEvent(*p, 7, 1, 0, "other");  // unknown types are not delivered in mode 0
    EXPECT_EQ(calls, 1);
    // Delivery here also shows that the guard is released once the outer callback has returned.
    RaiseEvent(*p, 7, 1, 1, "other");  // mode 1 delivers any type
    EXPECT_EQ(calls, 2);
}

TEST(LoadSong, TheSnapshotCarriesTheLoadedSongGlobals) {
    TRandom random;
    auto p = std::make_unique<Player>(random);
    auto s = StreamOf(TinyMod());
    ASSERT_TRUE(LoadSong(*p, *s, true, 255));
    EXPECT_EQ(p->StartState.Speed, 6);
    EXPECT_EQ(p->StartState.Tempo, 125);
    EXPECT_EQ(p->StartState.GlobalVolume, 64);
    EXPECT_EQ(p->StartState.MixingVolume, 64);
    // At 44100 frames a second, tempo 125 gives 44100 * 5 / (2 * 125) = 882 frames a tick, held
    // here times 256.
    EXPECT_EQ(p->PlayState.SamplesPerTick, 882u * 256u);
    EXPECT_TRUE(p->SongReady);
    // LoadSong alone leaves this flag set; after a successful LoadModule it is clear.
    EXPECT_TRUE(p->Loading);
}

TEST(LoadSong, AmplificationFollowsTheChannelCount) {
    struct Case {
        const char* tag;
        int channels;
        uint8_t index;
    };
    for (const Case& c : {Case{"M.K.", 4, 0}, Case{"6CHN", 6, 1}, Case{"12CH", 12, 2}, Case{"32CH", 32, 3}}) {
        TRandom random;
        auto p = std::make_unique<Player>(random);
        // A value outside the expected 0 to 3, so a load that left the index alone would fail.
        p->AmplificationIndex = 9;
        auto s = StreamOf(TinyMod(c.tag, c.channels));
        ASSERT_TRUE(LoadSong(*p, *s, true, 255)) << c.tag;
        EXPECT_EQ(p->PlayState.ChannelCount, c.channels) << c.tag;
        EXPECT_EQ(p->AmplificationIndex, c.index) << c.tag;
    }
}

TEST(LoadModule, StartsAtTheFirstPlayableOrderWithNoRowYet) {
    TRandom random;
    auto p = std::make_unique<Player>(random);
    auto mod = TinyMod();
    // The orders are 254, 0, 0, so the first playable one is index 1, and the restart position
    // must move there too.
    mod[950] = 3;
    mod[952] = 254;  // a skip marker in front
    mod[953] = 0;
    mod[954] = 0;
    auto s = StreamOf(mod);
    LoadModule(*p, *s);
    EXPECT_TRUE(p->PlayState.SequencerOn);
    EXPECT_FALSE(p->Loading);
    EXPECT_EQ(p->PlayState.CurrentOrder, 1);
    EXPECT_EQ(p->PlayState.RestartPosition, 1);
    EXPECT_EQ(p->PlayState.CurrentRow, 0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(p->Channels[static_cast<size_t>(i)].Active, 0);
        // Parents count from 1: the song's four channels are their own parents, and the other 252
        // hold 0xFFFF for none.
        EXPECT_EQ(p->Channels[static_cast<size_t>(i)].ParentChannel, i < 4 ? i + 1 : 0xFFFF);
    }
}

TEST(LoadModule, AFailedLoadLeavesTheSequencerOff) {
    TRandom random;
    auto p = std::make_unique<Player>(random);
    std::vector<uint8_t> bad(400, 0);
    // The signature alone gets the stream detected as VATM; the zeros after it then fail the
    // loader.
    std::memcpy(bad.data(), "VATM", 4);  // wrong version
    auto s = StreamOf(bad);
    LoadModule(*p, *s);
    EXPECT_FALSE(p->PlayState.SequencerOn);
}

}  // namespace
}  // namespace zq
