// The intro's tune: the linked bytes are the committed file, the composer
// still writes it byte for byte, the player loads it as the song it is meant
// to be (12 channels, enveloped instruments, every effect family), it plays
// for more than a minute before it repeats, and rendered it sounds clean and
// comes back to its loop without a jump in level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "player/audio_output.h"
#include "player/effects/effect_codes.h"
#include "player/load_driver.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/stream.h"
#include "tests/support/fake_wave_out.h"
#include "track/embedded_module.h"
#include "tests/support/test_files.h"

namespace zq {
namespace {

constexpr uint32_t FramesPerSecond = 44100;
constexpr uint32_t FramesPerBuffer = MixBufferBytes / 4;  // 16-bit stereo

using test::ReadFile;

std::vector<uint8_t> LinkedModule() { return {EmbeddedModule, EmbeddedModule + EmbeddedModule_size}; }

const std::filesystem::path CommittedFile = std::filesystem::path(ZQ_SOURCE_DIR) / "track" / "zolquenttro.xm";

// A player with the embedded module loaded the way the load driver's own
// entry does (amplification chosen, loop limit 255).
struct TLoadedTune {
    TRandom Random;
    std::unique_ptr<Player> Owner = std::make_unique<Player>(Random);
    Player& P = *Owner;
    bool Loaded = false;

    TLoadedTune() {
        TDatenStream stream;
        stream.Write(EmbeddedModule, static_cast<int32_t>(EmbeddedModule_size));
        stream.Seek(0);
        Loaded = LoadSong(P, stream, true, 255);
    }
};

TEST(EmbeddedModuleTest, LinkedBytesAreTheCommittedFileAtItsSize) {
    const std::vector<uint8_t> committed = ReadFile(CommittedFile);
    ASSERT_FALSE(committed.empty()) << CommittedFile;
    EXPECT_EQ(LinkedModule(), committed);
    // The scene writes exactly this many bytes into its stream.
    EXPECT_EQ(EmbeddedModule_size, EmbeddedModuleBytes);
    const std::string head(EmbeddedModule, EmbeddedModule + 17);
    EXPECT_EQ(head, "Extended Module: ");
}

TEST(EmbeddedModuleTest, ComposerStillWritesTheCommittedFileByteForByte) {
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("zq_compose_" + std::to_string(::getpid()) + ".xm");
    std::string command = "\"";
    command.append(ZQ_COMPOSE).append("\" \"").append(out.string()).append("\"");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> composed = ReadFile(out);
    std::filesystem::remove(out);
    const std::vector<uint8_t> committed = ReadFile(CommittedFile);
    ASSERT_EQ(composed.size(), committed.size());
    const auto diff = std::mismatch(composed.begin(), composed.end(), committed.begin());
    EXPECT_TRUE(diff.first == composed.end()) << "first difference at byte " << (diff.first - composed.begin())
                                              << "; run the regenerate_track target";
}

TEST(EmbeddedModuleTest, LoadsAsATwelveChannelLinearXmWithEnvelopedInstruments) {
    TLoadedTune tune;
    ASSERT_TRUE(tune.Loaded);
    const Player& p = tune.P;
    EXPECT_EQ(p.ModuleType, mtXm);
    EXPECT_EQ(p.PlayState.ChannelCount, 12);
    EXPECT_EQ(p.Song.LinearSlides, 1);
    EXPECT_EQ(p.AmplificationIndex, 2);
    EXPECT_EQ(p.Song.SongTitle, "Zolquenttro");
    EXPECT_EQ(p.PlayState.Speed, 6);
    EXPECT_GE(p.PlayState.Tempo, 125);
    EXPECT_LE(p.PlayState.Tempo, 140);

    // Bass, pad, lead, pluck, kick, snare and two hats: every instrument has
    // a sample, a volume envelope of several points and a fade-out.
    ASSERT_GE(p.PlayState.SampleCount, 6);
    int instruments = 0;
    for (int k = 1; k < MaxInstruments; ++k) {
        const TInstrument& ins = p.Song.InstrumentTable[static_cast<size_t>(k)];
        if (!ins.Present) continue;
        ++instruments;
        SCOPED_TRACE(ins.InstrumentName);
        EXPECT_EQ(ins.VolEnvOn, 1);
        EXPECT_GE(ins.VolPointCount, 3);
        EXPECT_GT(ins.FadeOut, 0);
        // Every envelope ends silent, so a released note dies away.
        EXPECT_EQ(ins.VolEnvValue[static_cast<size_t>(ins.VolPointCount - 1)], 0);
    }
    EXPECT_EQ(instruments, p.PlayState.SampleCount);
    for (int s = 0; s < p.PlayState.SampleCount; ++s) {
        const TSample& sample = p.Song.SampleTable[static_cast<size_t>(s)];
        SCOPED_TRACE(sample.SampleName);
        EXPECT_GE(sample.Length, 64u);
        EXPECT_GT(sample.DefaultVolume, 0);
    }
}

// Song time along the order list as the sequencer plays it: rows × speed ×
// 2.5 / tempo seconds, following position jumps and speed or tempo changes,
// until an order is entered a second time.
struct TOrderWalk {
    double Seconds = 0;            // up to the moment the repeated order is entered
    int RepeatedOrder = -1;        // the order entered again
    bool EndedByJump = false;      // reached through a position jump, not the list's end
    std::vector<int> Visited;      // orders in playing order
};

TOrderWalk WalkOrders(const Player& p) {
    TOrderWalk walk;
    const TSong& song = p.Song;
    int speed = p.PlayState.Speed;
    int tempo = p.PlayState.Tempo;
    std::set<int> seen;
    int order = 0;
    bool jumped = false;
    while (order < p.PlayState.OrderCount) {
        if (seen.count(order)) {
            walk.RepeatedOrder = order;
            walk.EndedByJump = jumped;
            return walk;
        }
        seen.insert(order);
        walk.Visited.push_back(order);
        const int pattern = song.OrderList[static_cast<size_t>(order)];
        int next = order + 1;
        jumped = false;
        for (int row = 1; row <= song.PatternRows[static_cast<size_t>(pattern)]; ++row) {
            int jumpTo = -1;
            for (int ch = 0; ch < p.PlayState.ChannelCount; ++ch) {
                const TTrack* track = song.PatternTable[static_cast<size_t>(pattern)][static_cast<size_t>(ch)].get();
                if (track == nullptr) continue;
                const uint8_t code = track->EffectColumn[static_cast<size_t>(row - 1)];
                const uint8_t param = track->ParamColumn[static_cast<size_t>(row - 1)];
                if (code == fxSetSpeed && param > 0 && param < 32) speed = param;
                if (code == fxSetSpeed && param >= 32) tempo = param;
                if (code == fxPositionJump) jumpTo = std::min<int>(param, p.PlayState.OrderCount - 1);
            }
            walk.Seconds += speed * 2.5 / tempo;
            if (jumpTo >= 0) {
                next = jumpTo;
                jumped = true;
                break;
            }
        }
        if (next >= p.PlayState.OrderCount) next = p.PlayState.RestartPosition;
        order = next;
    }
    return walk;
}

TEST(EmbeddedModuleTest, PlaysMoreThanAMinuteBeforeAnOrderRepeatsAndLoopsByAJump) {
    TLoadedTune tune;
    ASSERT_TRUE(tune.Loaded);
    const TOrderWalk walk = WalkOrders(tune.P);
    EXPECT_GE(walk.Seconds, 60.0);
    // The song comes back by a position jump: the natural end would stop every
    // voice and restart the tempo, which is a gap, not a loop.
    EXPECT_TRUE(walk.EndedByJump);
    // It skips the intro when it comes back.
    EXPECT_GT(walk.RepeatedOrder, 0);
    EXPECT_EQ(walk.Visited.size(), tune.P.PlayState.OrderCount);
}

// Effect families as the loader writes them: internal codes, and for the
// grouped extended code the sub-command in the parameter's high nibble.
struct TFamily {
    const char* Name;
    std::vector<uint8_t> Codes;
    std::vector<uint8_t> ExtendedNibbles;
};

TEST(EmbeddedModuleTest, PatternsUseEveryEffectFamilyTheTuneNeeds) {
    TLoadedTune tune;
    ASSERT_TRUE(tune.Loaded);
    const Player& p = tune.P;
    std::set<uint8_t> codes;
    std::set<uint8_t> extended;
    for (int order = 0; order < p.PlayState.OrderCount; ++order) {
        const int pattern = p.Song.OrderList[static_cast<size_t>(order)];
        for (int ch = 0; ch < p.PlayState.ChannelCount; ++ch) {
            const TTrack* track = p.Song.PatternTable[static_cast<size_t>(pattern)][static_cast<size_t>(ch)].get();
            ASSERT_NE(track, nullptr);
            for (int r = 0; r < p.Song.PatternRows[static_cast<size_t>(pattern)]; ++r) {
                const uint8_t code = track->EffectColumn[static_cast<size_t>(r)];
                codes.insert(code);
                if (code == fxExtended) extended.insert(static_cast<uint8_t>(track->ParamColumn[static_cast<size_t>(r)] >> 4));
            }
        }
    }
    const std::vector<TFamily> families{
        {"arpeggio", {fxArpeggio}, {}},
        {"vibrato", {fxVibrato, fxVibratoVolSlide, fxFineVibrato}, {}},
        {"portamento", {fxTonePorta, fxTonePortaVolSlide, fxPortaUp, fxPortaDown}, {0x1, 0x2}},
        {"volume slide", {fxVolumeSlide, fxVibratoVolSlide, fxTonePortaVolSlide}, {0xA, 0xB}},
        {"panning", {fxSetPanning, fxPanningSlide}, {0x8}},
        {"note cut or delay", {}, {0xC, 0xD}},
        {"pattern jump", {fxPositionJump}, {}},
    };
    for (const TFamily& f : families) {
        const bool found = std::any_of(f.Codes.begin(), f.Codes.end(), [&](uint8_t c) { return codes.count(c) > 0; }) ||
                           std::any_of(f.ExtendedNibbles.begin(), f.ExtendedNibbles.end(),
                                       [&](uint8_t x) { return extended.count(x) > 0; });
        EXPECT_TRUE(found) << f.Name;
    }
}

// ---------------------------------------------------------------------------
// Listening with numbers: the tune rendered through the player as the intro
// opens it.

struct TRender {
    std::vector<int16_t> Frames;     // interleaved left, right
    std::vector<int> OrderAtBuffer;  // the order playing after each buffer
    int SaturationEvents = 0;
    int64_t ClippedSamples = 0;

    size_t FrameCount() const { return Frames.size() / 2; }
    int16_t Left(size_t frame) const { return Frames[2 * frame]; }
};

TRender RenderTune(double seconds) {
    TRender render;
    TRandom random;
    auto player = std::make_unique<Player>(random);
    Player& p = *player;
    TDatenStream stream;
    stream.Write(EmbeddedModule, static_cast<int32_t>(EmbeddedModule_size));
    stream.Seek(0);
    test::TFakeWaveOut device;
    OpenPlayer(p, DefaultMixRate, true, true, stream, device);
    p.Output.WaveDevice = nullptr;  // the buffers are mixed by hand below
    p.OnPlayerEvent = [&render](int32_t type, int32_t code, bool, bool, const std::string&) {
        if (type == EventSaturation) {
            ++render.SaturationEvents;
            render.ClippedSamples += code;
        }
    };
    const auto buffers = static_cast<size_t>(seconds * FramesPerSecond / FramesPerBuffer) + 1;
    std::vector<uint8_t> buffer(MixBufferBytes);
    render.Frames.reserve(buffers * FramesPerBuffer * 2);
    for (size_t b = 0; b < buffers; ++b) {
        MixBuffer(p, buffer.data());
        for (size_t i = 0; i < MixBufferBytes; i += 2)
            render.Frames.push_back(static_cast<int16_t>(buffer[i] | (buffer[i + 1] << 8)));
        render.OrderAtBuffer.push_back(p.PlayState.CurrentOrder);
    }
    return render;
}

double Rms(const TRender& r, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count && i < r.FrameCount(); ++i) sum += static_cast<double>(r.Left(i)) * r.Left(i);
    return std::sqrt(sum / static_cast<double>(count));
}

// The largest step between two neighbouring frames: a click shows as a jump
// no waveform of the tune makes.
int LargestStep(const TRender& r, size_t from, size_t count) {
    int largest = 0;
    for (size_t i = from + 1; i < from + count && i < r.FrameCount(); ++i)
        largest = std::max(largest, std::abs(r.Left(i) - r.Left(i - 1)));
    return largest;
}

// The first frame of the first buffer after which `order` is playing, from `fromBuffer` on.
size_t FrameWhenOrderStarts(const TRender& r, int order, size_t fromBuffer) {
    for (size_t b = std::max<size_t>(fromBuffer, 1); b < r.OrderAtBuffer.size(); ++b)
        if (r.OrderAtBuffer[b] == order && r.OrderAtBuffer[b - 1] != order) return b * FramesPerBuffer;
    return 0;
}

void WriteWav(const std::filesystem::path& path, const std::vector<int16_t>& frames) {
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<uint32_t>(frames.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(FramesPerSecond);
    u32(FramesPerSecond * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(frames.data()), bytes);
}

TEST(EmbeddedModuleRenderTest, SoundsCleanForOverAMinuteAndLoopsWithoutAClick) {
    TLoadedTune tune;
    ASSERT_TRUE(tune.Loaded);
    const TOrderWalk walk = WalkOrders(tune.P);
    ASSERT_TRUE(walk.EndedByJump);

    // Past the loop point, so that its two sides can be heard.
    const TRender r = RenderTune(std::max(70.0, walk.Seconds + 3.0));
    WriteWav(std::filesystem::temp_directory_path() / "zolquenttro_render.wav", r.Frames);

    // Centred voices only: both output channels carry the same mix.
    for (size_t i = 0; i < r.FrameCount(); i += 997) ASSERT_EQ(r.Frames[2 * i], r.Frames[2 * i + 1]) << "frame " << i;

    // Never silent after the first second, and never clipping.
    for (size_t second = 1; second < 70; ++second)
        EXPECT_GT(Rms(r, second * FramesPerSecond, FramesPerSecond), 500.0) << "second " << second;
    EXPECT_EQ(r.SaturationEvents, 0) << r.ClippedSamples << " clipped samples";

    // The loop: the jump back lands where the song first arrived from its
    // intro, and it must sound as that first arrival did.
    const int loopOrder = walk.RepeatedOrder;
    const size_t first = FrameWhenOrderStarts(r, loopOrder, 0);
    const size_t again = FrameWhenOrderStarts(r, loopOrder, first / FramesPerBuffer + 1);
    ASSERT_GT(first, 0u);
    ASSERT_GT(again, first);
    // The render sees the jump where the order walk put it (within a buffer).
    EXPECT_NEAR(static_cast<double>(again) / FramesPerSecond, walk.Seconds, 2.0 * FramesPerBuffer / FramesPerSecond);

    const size_t half = FramesPerSecond / 2;
    const double before = Rms(r, again - half, half);
    const double after = Rms(r, again, half);
    EXPECT_GT(after / before, 0.6) << before << " -> " << after;
    EXPECT_LT(after / before, 1.6) << before << " -> " << after;
    EXPECT_NEAR(after, Rms(r, first, half), 0.2 * Rms(r, first, half));

    const size_t around = 2 * FramesPerBuffer;
    const int stepAtLoop = LargestStep(r, again - around, 2 * around);
    const int stepAtFirstArrival = LargestStep(r, first - around, 2 * around);
    EXPECT_LE(stepAtLoop, stepAtFirstArrival * 5 / 4 + 256) << "first arrival " << stepAtFirstArrival;
}

}  // namespace
}  // namespace zq
