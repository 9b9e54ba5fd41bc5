// zqplay render's output as other programs see it: every file type read back
// through libsndfile, stems against the full mix, channel lists, windows of
// a song, and collections rendered on one thread or several.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/mod_writer.h"
#include "tests/support/zqplay_fixture.h"

namespace zq {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;
using test::Slurp;
using test::TRun;

// Runs the tool as a separate process through the fixture's Run, then judges it by exit status,
// its output text and the files it left in the test's own folder. SetUp puts a small four-channel
// module there, and most tests render it, some beside corpus songs. Where a result must match
// another exactly, whole files are compared as bytes; where rounding or lossy coding comes in,
// ReadSound decodes the file and samples are compared within a tolerance. Exit status 2 stands for
// wrong usage and 1 for a job that failed, and the tests keep the two apart.
constexpr int Stereo = 2;
// One step of a 16-bit sample once libsndfile has scaled it to a float in -1 to 1.
constexpr double OneLsb = 1.0 / 32768.0;

// A sound file as libsndfile reads it back.
struct TSound {
    bool Opened = false;
    // Zeroed because libsndfile wants the format field to be 0 when it opens an ordinary file for
    // reading; sf_open then fills it in.
    SF_INFO Info{};
    std::vector<float> Samples;  // interleaved
    int Major() const { return Info.format & SF_FORMAT_TYPEMASK; }
    int Subtype() const { return Info.format & SF_FORMAT_SUBMASK; }
    // Counts a frame as two samples whatever Info.channels says, so the result holds for stereo
    // files; the first test checks the channel count separately.
    size_t Frames() const { return Samples.size() / Stereo; }
};

// On failure it returns with Opened false and no samples, so a caller has to check Opened, or a
// frame count known to be above zero, before it trusts the contents.
TSound ReadSound(const fs::path& path) {
    TSound s;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &s.Info);
    if (!f) return s;
    s.Opened = true;
    std::vector<float> block(static_cast<size_t>(4096 * Stereo));
    // The count is in frames, so a block holds got * 2 valid floats. The last block is usually
    // short, and what lies after its valid part is left from the block before and must not be
    // copied.
    for (sf_count_t got; (got = sf_readf_float(f, block.data(), 4096)) > 0;)
        s.Samples.insert(s.Samples.end(), block.begin(), block.begin() + got * Stereo);
    sf_close(f);
    return s;
}

std::string Corpus(const std::string& name) { return std::string(ZQ_CORPUS_DIR) + "/" + name; }

// A 4-channel MOD, 64 rows of one pattern (7.68 s): a looped saw wave at a
// different pitch in each channel, quiet enough that the mix never clips.
std::vector<uint8_t> FourChannelMod() {
    test::ModWriter mod;
    mod.Title = "four";
    test::ModSampleSpec saw{"saw", 32, 0, 24, 0, 32, {}};
    // The bytes climb from 0x80 at i = 0 through 0 at i = 32 to 0x7C at i = 63, which is a rising
    // ramp from -128 to 124 when read as signed samples.
    for (int i = 0; i < 64; ++i) saw.Data.push_back(static_cast<uint8_t>(i * 4 - 128));
    mod.Samples = {saw};
    constexpr std::array<uint16_t, 4> Periods = {428, 340, 285, 214};
    // A period of its own gives each channel a different sound, which lets the channel tests tell
    // by bytes which one was rendered. 214 is half of 428, so the last channel plays an octave
    // above the first.
    for (int c = 0; c < 4; ++c) mod.SetCell(0, 1, c, {1, Periods[static_cast<size_t>(c)], 0, 0});
    return mod.Build();
}

class RenderFormats : public test::ZqplayFixture {
protected:
    void SetUp() override {
        ZqplayFixture::SetUp();
        // A skip in the base SetUp returns from that function alone, so this one has to stop by
        // itself before it uses the folder.
        if (IsSkipped()) return;
        Mod = WriteFile("four.mod", FourChannelMod());
    }

    std::string Mod;
};

// Each type opens again with the rate, channels and frames asked for; the
// lossless ones hold exactly the samples of the 16-bit WAV.
TEST_F(RenderFormats, EveryTypeReadsBackWithTheFramesAskedFor) {
    const std::string reference = At("reference.wav");
    ASSERT_EQ(Run({"render", "--seconds", "1.5", "-o", reference, Mod}).Status, 0);
    const TSound pcm = ReadSound(reference);
    ASSERT_TRUE(pcm.Opened);
    // 1.5 s at 44,100 Hz is 66,150 frames. The comparisons below lean on this file, so a wrong
    // length stops the test here.
    ASSERT_EQ(pcm.Frames(), 66150u);

    struct TCase {
        std::string Name;
        std::vector<std::string> Extra;
        int Major;
        int Subtype;
        int Rate;
        // True means the samples are compared with the reference. It is false for r.flac although
        // FLAC loses nothing, because a render at 22,050 Hz has other samples than one at 44,100.
        bool Lossless;
    };
    // The upper-case a.FLAC also checks that the type is found from the extension whatever its
    // case.
    const std::vector<TCase> cases = {
        {"a.wav", {}, SF_FORMAT_WAV, SF_FORMAT_PCM_16, 44100, true},
        {"f.wav", {"--float"}, SF_FORMAT_WAV, SF_FORMAT_FLOAT, 44100, true},
        {"a.FLAC", {}, SF_FORMAT_FLAC, SF_FORMAT_PCM_16, 44100, true},
        {"a.ogg", {}, SF_FORMAT_OGG, SF_FORMAT_VORBIS, 44100, false},
        // Opus has no 44,100 Hz: it renders at 48,000 unless told a rate it has.
        {"a.opus", {}, SF_FORMAT_OGG, SF_FORMAT_OPUS, 48000, false},
        {"b.opus", {"--rate", "24000"}, SF_FORMAT_OGG, SF_FORMAT_OPUS, 24000, false},
        {"r.flac", {"--rate", "22050"}, SF_FORMAT_FLAC, SF_FORMAT_PCM_16, 22050, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args = {"render", "--seconds", "1.5", "-o", At(c.Name)};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        args.push_back(Mod);
        const TRun r = Run(args);
        ASSERT_EQ(r.Status, 0) << r.Err;
        const TSound s = ReadSound(At(c.Name));
        ASSERT_TRUE(s.Opened);
        EXPECT_EQ(s.Major(), c.Major);
        EXPECT_EQ(s.Subtype(), c.Subtype);
        EXPECT_EQ(s.Info.samplerate, c.Rate);
        EXPECT_EQ(s.Info.channels, Stereo);
        // Multiplying before dividing keeps 1.5 s exact in integers: 48,000 gives 72,000 frames,
        // 24,000 gives 36,000 and 22,050 gives 33,075.
        EXPECT_EQ(s.Frames(), static_cast<size_t>(c.Rate * 3 / 2));
        if (c.Lossless && c.Subtype == SF_FORMAT_FLOAT) {
            // Floats are the mix before its truncation to 16 bits.
            ASSERT_EQ(s.Samples.size(), pcm.Samples.size());
            // Counts samples at least one 16-bit step away from the reference. Those where the
            // reference sits at 32767 steps or beyond are left out, since the 16-bit value may
            // have been clipped there while the float was not.
            size_t apart = 0;
            for (size_t i = 0; i < s.Samples.size(); ++i)
                apart += std::fabs(pcm.Samples[i]) < 32767 * OneLsb && std::fabs(s.Samples[i] - pcm.Samples[i]) >= OneLsb ? 1u : 0u;
            EXPECT_EQ(apart, 0u);
        } else if (c.Lossless) {
            EXPECT_EQ(s.Samples, pcm.Samples);
        } else {
            // Lossy or resampled output cannot be matched sample by sample, so this asks just that
            // it is not silence: a mean square above 1e-4 is an RMS level above 0.01 of full
            // scale.
            double energy = 0;
            for (const float v : s.Samples) energy += static_cast<double>(v) * v;
            EXPECT_GT(energy / static_cast<double>(s.Samples.size()), 1e-4);
        }
    }
    // A plain 16-bit WAV keeps the 44-byte header other tools compare against.
    EXPECT_EQ(Slurp(At("a.wav")).size(), 44u + 66150u * 4u);
    // Two separate runs with the same settings must give the same bytes, which the byte
    // comparisons in the other tests rely on.
    EXPECT_EQ(Slurp(At("a.wav")), Slurp(reference));
}

TEST_F(RenderFormats, RefusesWhatATypeCannotHold) {
    struct TCase {
        std::vector<std::string> Args;
        std::string Says;
    };
    const std::vector<TCase> cases = {
        {{"-o", At("x.mp3")}, ".wav, .flac, .ogg, .opus"},
        {{"--format", "aiff"}, ".wav, .flac, .ogg, .opus"},
        {{"--float", "-o", At("x.flac")}, "--float"},
        {{"--float", "-o", At("x.ogg")}, "--float"},
        {{"-o", At("x.opus"), "--rate", "44100"}, "Opus"},
        {{"-o", At("x.opus"), "--exact"}, "Opus"},
        {{"-o", At("x.wav"), "--format", "flac"}, "--format"},
        {{"-o", "-", "--stems"}, "'-o -'"},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> args = {"render", "--seconds", "0.1"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        args.push_back(Mod);
        // The modulo keeps the index valid for a case with a single argument, where 1 % 1 falls
        // back to element 0.
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1 % c.Args.size()]);
        const TRun r = Run(args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("see 'zqplay render --help'"), std::string::npos) << r.Err;
    }
    // Nothing was written, not even a temporary file.
    for (const auto& e : fs::directory_iterator(Dir)) {
        const std::string name = e.path().filename().string();
        // The check runs once after the loop because the cases share one folder, so a file left by
        // any of them would still be here.
        EXPECT_TRUE(name == "four.mod" || name == "stdout.txt" || name == "stderr.txt") << name;
    }
}

// The stems of a song summed give its full render, within one rounding per
// stem, wherever the full render does not clip; all are equally long.
TEST_F(RenderFormats, StemsSumToTheFullRender) {
    struct TCase {
        std::string File;
        std::vector<std::string> Extra;
        // The exact number of stems to expect, or 0 where it is not pinned down and the general
        // minimum of four has to do.
        size_t Stems;
    };
    const std::vector<TCase> cases = {
        {Mod, {}, 4},
        {Corpus("xm/heroes-sound-tracks--heroes01.xm"), {"--seconds", "6"}, 0},
        {Corpus("it/pingus-data--pingus-5.it"), {"--seconds", "6"}, 0},
        {Corpus("s3m/gl-117-data--electro.s3m"), {"--seconds", "4", "--interpolation", "cubic"}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const fs::path out = Dir / "stems";
        // The cases share this folder, and stems left from the case before would be added into the
        // sum.
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> full = {"render", "--float", "-o", (out / "song.wav").string()};
        full.insert(full.end(), c.Extra.begin(), c.Extra.end());
        full.push_back(c.File);
        ASSERT_EQ(Run(full).Status, 0);
        // The stems get the same output name as the mix. They are written as song.chNN.wav beside
        // it, so song.wav stays the full render and is read back below.
        std::vector<std::string> stems = {"render", "--float", "--stems", "-o", (out / "song.wav").string()};
        stems.insert(stems.end(), c.Extra.begin(), c.Extra.end());
        stems.push_back(c.File);
        const TRun r = Run(stems);
        ASSERT_EQ(r.Status, 0) << r.Err;

        const TSound mix = ReadSound(out / "song.wav");
        ASSERT_TRUE(mix.Opened);
        ASSERT_GT(mix.Frames(), 44100u);
        // Summed in double so that adding many stems brings in no float rounding of its own, which
        // would count against the tolerance.
        std::vector<double> sum(mix.Samples.size(), 0.0);
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(out)) {
            const std::string name = entry.path().filename().string();
            if (name == "song.wav") continue;
            ASSERT_EQ(name.rfind("song.ch", 0), 0u) << name;
            const TSound stem = ReadSound(entry.path());
            // Equal length also makes it valid to index the stem with the mix's positions below,
            // and it catches a stem that could not be opened, since the mix is known to be longer
            // than 44,100 frames.
            ASSERT_EQ(stem.Frames(), mix.Frames()) << name;
            for (size_t i = 0; i < sum.size(); ++i) sum[i] += stem.Samples[i];
            ++count;
        }
        if (c.Stems != 0) {
            EXPECT_EQ(count, c.Stems);
        }
        ASSERT_GE(count, 4u);
        size_t compared = 0;
        double worst = 0;
        for (size_t i = 0; i < sum.size(); ++i) {
            // At the limit the mix may have been clipped while the sum of the stems goes on above
            // it, so these samples say nothing.
            if (std::fabs(mix.Samples[i]) >= 32767 * OneLsb) continue;
            worst = std::max(worst, std::fabs(sum[i] - mix.Samples[i]));
            ++compared;
        }
        // Without this a mix that clips nearly everywhere would pass with hardly a sample
        // compared.
        EXPECT_GT(compared, sum.size() * 9 / 10);
        // Each stem may be off by one step, so four stems allow 4 / 32768, about 0.00012.
        EXPECT_LE(worst, static_cast<double>(count) * OneLsb) << "largest difference in LSB: " << worst / OneLsb;
    }
}

TEST_F(RenderFormats, MuteAndSoloPickTheChannels) {
    const std::vector<std::string> seconds = {"render", "--seconds", "2"};
    // Returns the bytes of the written file. It uses EXPECT because ASSERT returns without a value
    // and cannot stand in a function that returns one.
    auto render = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args = seconds;
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"-o", At(name), Mod});
        const TRun r = Run(args);
        EXPECT_EQ(r.Status, 0) << name << ": " << r.Err;
        return Slurp(At(name));
    };
    const std::string solo2 = render("solo2.wav", {"--solo", "2"});
    // The song has four channels, so muting 1, 3 and 4 leaves channel 2. The next two lines reach
    // the same set by other lists, and each must give the same bytes as --solo 2.
    EXPECT_EQ(render("mute.wav", {"--mute", "1,3-4"}), solo2);
    EXPECT_EQ(render("both.wav", {"--solo", "1-2", "--mute", "1"}), solo2);
    // Repeated options add up. If the last one replaced the first, soloing 9 alone would leave
    // nothing of this song and the run would fail.
    EXPECT_EQ(render("twice.wav", {"--solo", "2", "--solo", "9"}), solo2);
    ASSERT_EQ(Run({"render", "--seconds", "2", "--stems", "-o", At("stem.wav"), Mod}).Status, 0);
    EXPECT_EQ(Slurp(At("stem.ch02.wav")), solo2);
    // Stems only of the channels the lists leave sounding.
    fs::create_directories(At("picked"));
    // Solo 2 to 4 without muted 3 leaves channels 2 and 4, and the stems keep the song's own
    // channel numbers rather than being counted from 1.
    ASSERT_EQ(Run({"render", "--seconds", "2", "--stems", "--solo", "2-4", "--mute", "3", "-o", At("picked/x.wav"), Mod}).Status, 0);
    std::vector<std::string> picked;
    for (const auto& e : fs::directory_iterator(At("picked"))) picked.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared with a fixed list.
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked, (std::vector<std::string>{"x.ch02.wav", "x.ch04.wav"}));
    EXPECT_EQ(Slurp(At("picked/x.ch02.wav")), solo2);
    // Shows that the lists have an effect at all; if they were ignored, the equalities above would
    // hold for the full mix too.
    EXPECT_NE(render("all.wav", {}), solo2);
    // Muting a channel the song lacks changes nothing; soloing only such
    // channels leaves nothing to render and fails that file.
    EXPECT_EQ(render("mute9.wav", {"--mute", "9-256"}), render("plain.wav", {}));
    const TRun none = Run({"render", "--seconds", "1", "--solo", "5-8", "-o", At("none.wav"), Mod});
    EXPECT_EQ(none.Status, 1);
    EXPECT_NE(none.Err.find("4 channels"), std::string::npos) << none.Err;
    EXPECT_FALSE(fs::exists(At("none.wav")));

    // Channel numbers run from 1 to 256, so 0 and 257 fall just outside. The rest are empty items,
    // open or reversed ranges, signs, spaces and other number forms, each tried with both options.
    for (const char* bad : {"", "0", "257", "3-1", "1,,2", "1,", ",1", "1-", "-2", "a", "1 2", "1-2-3", "+1", "0x2"}) {
        for (const std::string option : {"--mute", "--solo"}) {
            SCOPED_TRACE(option + " '" + bad + "'");
            const TRun r = Run({"render", option, bad, "-o", At("bad.wav"), Mod});
            EXPECT_EQ(r.Status, 2);
            EXPECT_NE(r.Err.find(option + " needs channel numbers"), std::string::npos) << r.Err;
        }
    }
    // Here --mute has no list of its own, since -o comes right after it; that must be wrong usage
    // as well.
    EXPECT_EQ(Run({"render", "--mute", "-o", At("bad.wav"), Mod}).Status, 2);
    EXPECT_FALSE(fs::exists(At("bad.wav")));
}

// --start and --seconds give exactly that slice of an uninterrupted render.
TEST_F(RenderFormats, StartAndSecondsCutAWindow) {
    struct TCase {
        std::string File;
        std::string Start;
        std::string Seconds;
    };
    const std::vector<TCase> cases = {
        {Mod, "1.25", "1"},
        {Corpus("xm/heroes-sound-tracks--heroes02.xm"), "3.3", "1.7"},
        {Corpus("mod/madbomber-data--gluppobe.mod"), "0", "0.5"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File + " from " + c.Start);
        const double start = std::stod(c.Start);
        const double seconds = std::stod(c.Seconds);
        // The whole render runs one second past the window's end, so the slice lies well inside
        // it: 1.25 + 1 + 1 gives 3.25 s for the first case.
        ASSERT_EQ(Run({"render", "--seconds", std::to_string(start + seconds + 1), "-o", At("whole.wav"), c.File}).Status, 0);
        const TRun r = Run({"render", "--start", c.Start, "--seconds", c.Seconds, "-o", At("window.wav"), c.File});
        ASSERT_EQ(r.Status, 0) << r.Err;
        const std::string whole = Slurp(At("whole.wav"));
        const std::string window = Slurp(At("window.wav"));
        // Rounded because a start such as 3.3 has no exact binary form, and cutting the product
        // short could land one frame early. 3.3 s is frame 145,530.
        const size_t first = static_cast<size_t>(std::llround(start * 44100));
        const size_t frames = static_cast<size_t>(std::llround(seconds * 44100));
        ASSERT_EQ(window.size(), 44 + frames * 4);
        // The two headers hold different sizes, so the comparison starts after their 44 bytes. A
        // start of 1.25 s is frame 55,125, which at 4 bytes a frame lies at byte 220,544 of the
        // whole file.
        EXPECT_TRUE(window.compare(44, std::string::npos, whole, 44 + first * 4, frames * 4) == 0);
    }
    // Without --seconds the render runs from the start to the song's end.
    ASSERT_EQ(Run({"render", "-o", At("end.wav"), Mod}).Status, 0);
    ASSERT_EQ(Run({"render", "--start", "7", "-o", At("tail.wav"), Mod}).Status, 0);
    // Both files have a 44-byte header, so they differ by the skipped 7 s alone, 1,234,800 bytes,
    // and about 0.68 s of the 7.68 s song is left.
    EXPECT_EQ(Slurp(At("tail.wav")).size(), Slurp(At("end.wav")).size() - 7 * 44100 * 4);
    // After the end there is nothing to render: that is a failure, not an empty file.
    const TRun past = Run({"render", "--start", "60", "-o", At("past.wav"), Mod});
    EXPECT_EQ(past.Status, 1);
    EXPECT_NE(past.Err.find("past the song's end"), std::string::npos) << past.Err;
    EXPECT_FALSE(fs::exists(At("past.wav")));
    // These must be refused as usage errors, unlike a well-formed start after the song's end,
    // which fails with status 1. 1e2 is refused although std::stod would read it as 100.
    for (const char* bad : {"-1", "1e2", "1801", "abc", ""}) EXPECT_EQ(Run({"render", "--start", bad, Mod}).Status, 2) << bad;
}

// Several files on two threads give the very files one thread gives.
TEST_F(RenderFormats, TwoThreadsWriteTheFilesOneThreadWrites) {
    // Every corpus file (the first 3 s of each) and the small MOD.
    std::vector<std::string> files;
    for (const auto& format : fs::directory_iterator(ZQ_CORPUS_DIR)) {
        if (!format.is_directory()) continue;
        for (const auto& f : fs::directory_iterator(format.path()))
            if (f.is_regular_file() && f.path().extension() != ".md") files.push_back(f.path().string());
    }
    // Sorting gives both runs the same order of inputs on every machine, whatever order the
    // directories are listed in.
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 40u);
    files.push_back(Mod);
    std::vector<std::string> names;
    // Output goes into one flat folder under the input's stem, so two corpus files with the same
    // stem in different format folders would collide, and the tool refuses such a batch with
    // status 2.
    for (const std::string& f : files) names.push_back(fs::path(f).stem().string() + ".flac");
    char summary[80];
    // The total counts a full 3 s for each input, so 41 files must report 123.0 s. A corpus song
    // that ends sooner would break this match.
    std::snprintf(summary, sizeof summary, "%zu files rendered, 0 failed, %.1f s of music in ", files.size(),
                  3.0 * static_cast<double>(files.size()));
    for (const std::string jobs : {"1", "2"}) {
        std::vector<std::string> args = {"render", "-j", jobs, "--seconds", "3", "-o", At("j" + jobs + "/")};
        args.insert(args.end(), {"--format", "flac"});
        args.insert(args.end(), files.begin(), files.end());
        const TRun r = Run(args);
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_NE(r.Out.find(summary), std::string::npos) << r.Out;
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string one = Slurp(Dir / "j1" / name);
        // Keeps two empty or nearly empty files from passing just because they are equal.
        ASSERT_GT(one.size(), 1000u);
        // Compared inside EXPECT_TRUE so that a mismatch does not print the binary contents of
        // both files.
        EXPECT_TRUE(one == Slurp(Dir / "j2" / name));
    }
    // The loop above looks up expected names; this count catches anything extra left in the
    // folder, such as a temporary file.
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(Dir / "j2"), fs::directory_iterator())), files.size());

    // Stems of two files share the threads too: the same files again.
    for (const std::string jobs : {"1", "3"}) {
        const TRun r = Run({"render", "-j", jobs, "--stems", "--seconds", "2", "-o", At("s" + jobs + "/"),
                            Corpus("xm/heroes-sound-tracks--endscroll.xm"), Mod});
        ASSERT_EQ(r.Status, 0) << r.Err;
        // Stems do not add to the totals: two inputs of 2 s each count as two files and 4.0 s,
        // however many channels were written.
        EXPECT_NE(r.Out.find("2 files rendered, 0 failed, 4.0 s of music in "), std::string::npos) << r.Out;
    }
    size_t stems = 0;
    for (const auto& e : fs::directory_iterator(Dir / "s1")) {
        SCOPED_TRACE(e.path().filename().string());
        EXPECT_TRUE(Slurp(e.path()) == Slurp(Dir / "s3" / e.path().filename()));
        ++stems;
    }
    // The small module accounts for four stems, so the other song has to supply at least two.
    EXPECT_GE(stems, 6u);
    // Each file of s1 was matched by name in s3, so equal counts mean the two folders hold the
    // same set.
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(Dir / "s3"), fs::directory_iterator())), stems);
}

TEST_F(RenderFormats, AFailingFileDoesNotStopTheOthers) {
    const std::string junk = WriteFile("junk.mod", std::vector<uint8_t>(300, 0xEE));
    const std::string other = WriteFile("sub/other.mod", FourChannelMod());
    // The good files stand first and last, with the missing and the unreadable one between them,
    // so the batch has to carry on past both failures.
    const TRun r = Run({"render", "--jobs=2", "--seconds", "0.5", "-o", At("out/"), Mod, At("missing.xm"), junk, other});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("junk.mod"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("missing.xm"), std::string::npos) << r.Err;
    EXPECT_NE(r.Out.find("2 files rendered, 2 failed, 1.0 s of music in "), std::string::npos) << r.Out;
    // 0.5 s at 44,100 Hz is 22,050 frames of 4 bytes, and the header comes on top.
    EXPECT_EQ(Slurp(At("out/four.wav")).size(), 44u + 22050u * 4u);
    // Both modules are built from the same data, so a file finished after the failures must match
    // the one listed before them byte for byte.
    EXPECT_EQ(Slurp(At("out/other.wav")), Slurp(At("out/four.wav")));
    EXPECT_FALSE(fs::exists(At("out/junk.wav")));
    EXPECT_FALSE(fs::exists(At("out/missing.wav")));

    // Stems of several files go into the folder too.
    ASSERT_EQ(Run({"render", "--stems", "--seconds", "0.5", "-o", At("stems/"), Mod, other}).Status, 0);
    for (const char* name : {"four.ch01.wav", "four.ch04.wav", "other.ch01.wav", "other.ch04.wav"})
        EXPECT_TRUE(fs::exists(Dir / "stems" / name)) << name;
}

// Any signal that ends the program stops every thread and leaves neither a
// partial nor a temporary file; the status is 128 + the signal. Each is sent
// once a render is seen in flight (its temporary file exists).
TEST_F(RenderFormats, SignalledBatchLeavesNoFiles) {
    // Half an hour of music for each of four songs keeps the batch busy long enough for the signal
    // to arrive while it is still rendering.
    std::vector<std::string> args = {"render", "-j", "2", "--seconds", "1800", "--format", "flac", "-o", At("out/")};
    for (const char* name : {"it/pingus-data--pingus-5.it", "xm/heroes-sound-tracks--heroes01.xm",
                             "s3m/gl-117-data--electro.s3m", "it/pingus-data--gd-cancn.it"})
        args.push_back(Corpus(name));
    // The output folder may not exist yet when this is asked. Passing an error code turns that
    // into an empty listing, and so false, where the plain iterator would throw.
    const auto rendering = [&] {
        std::error_code error;
        for (const auto& e : fs::directory_iterator(At("out"), error))
            if (e.path().filename().string().starts_with(".zqplay-render-")) return true;
        return false;
    };
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        const TRun r = RunAndSignal(args, rendering, signal);
        // SIGINT is 2 and SIGTERM is 15, so these runs must end with 130 and 143.
        EXPECT_EQ(r.Status, 128 + signal) << r.Err;
        EXPECT_EQ(r.Out, "");
        // This also prepares the next round: a temporary file left here would make the rendering
        // check true before the new run had started. The path in the message is evaluated when the
        // check fails, so the iterator then has an entry to point at.
        EXPECT_TRUE(fs::is_empty(At("out"))) << fs::directory_iterator(At("out"))->path();
    }
}

// A job that would write nothing fails and says why: lists that leave no
// channel of the song, or stems of a song in which nothing sounds.
TEST_F(RenderFormats, AJobThatWritesNothingFails) {
    // No samples and no notes are set, so every channel stays silent.
    test::ModWriter quiet;
    quiet.Title = "quiet";
    const std::string silent = WriteFile("silent.mod", quiet.Build());
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        const char* Message;
    };
    // 65 is a valid channel number that this song lacks, so the case fails as a job with status 1
    // and not as wrong usage.
    const std::vector<TCase> cases = {
        {"stems, every channel muted", {"--stems", "--mute", "1-256", Mod}, "--mute leaves none of them"},
        {"mix, every channel muted", {"--mute", "1-4", Mod}, "--mute leaves none of them"},
        {"solo past the song's channels", {"--solo", "65", Mod}, "the song has 4 channels (1-4); --solo leaves none"},
        {"solo and mute", {"--solo", "2", "--mute", "2", Mod}, "--solo and --mute leave none"},
        {"stems of a silent song", {"--stems", silent}, "no channel sounds, so no stem was written"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(At("out"));
        std::vector<std::string> args = {"render", "-v", "--seconds", "0.5", "-o", At("out/")};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TRun r = Run(args);
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_NE(r.Out.find("0 files rendered, 1 failed"), std::string::npos) << r.Out;
        // is_empty throws for a path that does not exist, so the folder itself must have been
        // created even though nothing was written into it.
        EXPECT_TRUE(fs::is_empty(At("out")));
    }
}

// The sub-songs of a module: listed by info, rendered one by one, each as
// long as info says; an absent one fails, a bad number is wrong usage.
TEST_F(RenderFormats, SubsongsAreListedAndRenderedOneByOne) {
    const std::string two = WriteFile("two.mod", test::TwoSubsongMod());
    const TRun json = Run({"info", "--json", two});
    ASSERT_EQ(json.Status, 0) << json.Err;
    const size_t list = json.Out.find("\"subsongs\": [{\"index\": 0, \"number\": 1, \"first_order\": 0, \"duration_seconds\": ");
    ASSERT_NE(list, std::string::npos) << json.Out;
    const size_t second = json.Out.find("{\"index\": 1, \"number\": 2, \"first_order\": 1, \"duration_seconds\": ", list);
    ASSERT_NE(second, std::string::npos) << json.Out;
    // The key with its quotes, colon and space is 20 characters long, so the number starts right
    // after it, and stod stops at the first character that is not part of it. Starting the search
    // at each entry's own position keeps the two durations apart.
    const double firstSeconds = std::stod(json.Out.substr(json.Out.find("\"duration_seconds\": ", list) + 20));
    const double secondSeconds = std::stod(json.Out.substr(json.Out.find("\"duration_seconds\": ", second) + 20));
    // The lengths must differ, or the checks below could not tell whether the two sub-songs had
    // been swapped.
    EXPECT_GT(firstSeconds, secondSeconds);
    const TRun text = Run({"info", two});
    EXPECT_NE(text.Out.find("Sub-songs:     2\n    1  from order 0, "), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("\n    2  from order 1, "), std::string::npos) << text.Out;

    ASSERT_EQ(Run({"render", "--subsong", "all", "-o", At("all/"), two}).Status, 0);
    // Turns a file size back into a length: without the 44-byte header, 4 bytes make a frame and
    // 44,100 frames a second, so 176,444 bytes are 1 s.
    const auto seconds = [](const std::string& wav) { return (static_cast<double>(wav.size()) - 44.0) / 4.0 / 44100.0; };
    // The tolerance of 1 ms is about 44 frames, which leaves room for the rounding of the printed
    // duration.
    EXPECT_NEAR(seconds(Slurp(At("all/two.s01.wav"))), firstSeconds, 0.001);
    EXPECT_NEAR(seconds(Slurp(At("all/two.s02.wav"))), secondSeconds, 0.001);
    // One sub-song alone is the same file; the first is the default.
    ASSERT_EQ(Run({"render", "--subsong", "2", "-o", At("second.wav"), two}).Status, 0);
    EXPECT_EQ(Slurp(At("second.wav")), Slurp(At("all/two.s02.wav")));
    ASSERT_EQ(Run({"render", "-o", At("first.wav"), two}).Status, 0);
    EXPECT_EQ(Slurp(At("first.wav")), Slurp(At("all/two.s01.wav")));
    // With stems: per sub-song, per channel.
    ASSERT_EQ(Run({"render", "--subsong", "all", "--stems", "-o", At("stems/"), two}).Status, 0);
    EXPECT_TRUE(fs::exists(At("stems/two.s02.ch01.wav")));

    // 3 is a well-formed number that this module lacks, which is status 1; the malformed ones
    // below are status 2.
    TRun r = Run({"render", "--subsong", "3", "-o", At("none.wav"), two});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("the module has 2 sub-songs; there is no sub-song 3"), std::string::npos) << r.Err;
    for (const char* bad : {"0", "-1", "x", "1.5"}) {
        r = Run({"render", "--subsong", bad, "-o", At("none.wav"), two});
        EXPECT_EQ(r.Status, 2) << bad;
    }
    // Like stems, all sub-songs together are refused when the output is '-o -'.
    EXPECT_EQ(Run({"render", "--subsong", "all", "-o", "-", two}).Status, 2);
}

// Two inputs that would write the same file are refused before any render.
TEST_F(RenderFormats, OutputNamesNeverCollide) {
    const std::string a = WriteFile("a/song.mod", FourChannelMod());
    const std::string b = WriteFile("b/song.mod", FourChannelMod());
    // The inputs lie in different folders, but both would become out/song.wav. Not even the first
    // is written.
    TRun r = Run({"render", "--seconds", "0.1", "-o", At("out/"), a, b});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("would both be written to"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(At("out/song.wav")));
    // Naming the same input twice is the same collision.
    r = Run({"render", "--seconds", "0.1", "-o", At("out/"), a, a});
    EXPECT_EQ(r.Status, 2);
    // A file as the output of several inputs is refused too.
    r = Run({"render", "--seconds", "0.1", "-o", At("one.wav"), a, Mod});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("-o names a folder"), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace zq
