// How far the mixer is from the machine's limit. For each playback mode, with
// voices in the centre and panned to both sides, it mixes a set of looping
// voices on a made-up sample and prints the cost of one voice-frame in
// nanoseconds and in cycles, beside the bound that the kernel's multiply-adds
// alone would give on this processor; then the whole-render speed of real
// songs in each mode, as times faster than real time.
//
//   voice_bench [--voices N] [--seconds S] [--songs N] [--no-songs] [--level L] [--mode NAME] [FILE...]
//
// Cycles are core cycles from the processor's own counter where the kernel
// lets a process count them, otherwise derived from the time-stamp counter
// (see TCycleCounter). The bound assumes two vector
// multiply-add units, each as wide as the widest vectors this processor
// offers the mixer. --level scalar|sse2|avx2 runs the mixer on a lower path.
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <x86intrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "player/audio_output.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/simd_dispatch.h"
#include "player/stream.h"
#include "tests/support/fake_wave_out.h"

namespace {

using namespace zq;

// Core cycles of this process where the kernel lets it count them
// (perf_event_open, user space only). Elsewhere (a virtual machine without a
// performance-monitoring unit) cycles are processor time times the
// time-stamp counter's rate: the nominal clock, and unlike raw counter ticks
// not inflated by the time other processes hold the core.
class TCycleCounter {
public:
    TCycleCounter() {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_CPU_CYCLES;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
        if (fd_ >= 0) {
            volatile double spin = 1;
            for (int i = 0; i < 100000; ++i) spin = spin * 1.0000001;
            if (Read() == 0) {  // opened, but counting nothing
                close(fd_);
                fd_ = -1;
            }
        }
        if (fd_ < 0) ticksPerSecond_ = MeasureTscRate();
    }
    ~TCycleCounter() {
        if (fd_ >= 0) close(fd_);
    }
    TCycleCounter(const TCycleCounter&) = delete;
    TCycleCounter& operator=(const TCycleCounter&) = delete;

    bool Core() const { return fd_ >= 0; }
    double TscGigahertz() const { return ticksPerSecond_ * 1e-9; }
    // Cycles since some fixed start.
    double Now() const { return fd_ >= 0 ? static_cast<double>(Read()) : bench::CpuSeconds() * ticksPerSecond_; }

private:
    static double WallSeconds() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    static double MeasureTscRate() {
        const double start = WallSeconds();
        const uint64_t ticks = __rdtsc();
        while (WallSeconds() - start < 0.05) {
        }
        return static_cast<double>(__rdtsc() - ticks) / (WallSeconds() - start);
    }
    uint64_t Read() const {
        uint64_t v = 0;
        if (read(fd_, &v, sizeof v) != static_cast<ssize_t>(sizeof v)) return 0;
        return v;
    }
    int fd_ = -1;
    double ticksPerSecond_ = 0;
};

struct TVoiceMode {
    const char* Name;
    TPlaybackSettings Settings;
    int Taps;  // frames the kernel weighs per output frame (0: read, no products)
};

const std::vector<TVoiceMode>& VoiceModes() {
    static const std::vector<TVoiceMode> modes = {
        {"exact", {}, 0},
        {"linear", {TInterpolation::Linear, false, 100}, 2},
        {"cubic", {TInterpolation::Cubic, false, 100}, 4},
        {"sinc", {TInterpolation::Sinc, false, 100}, 8},
        {"linear+ramp", {TInterpolation::Linear, true, 100}, 2},
        {"cubic+ramp", {TInterpolation::Cubic, true, 100}, 4},
        {"sinc+ramp", {TInterpolation::Sinc, true, 100}, 8},
    };
    return modes;
}

constexpr uint32_t SampleFrames = 65536;
constexpr uint32_t FramesPerBuffer = MixBufferBytes / 4;

// A player with `voices` voices on one made-up sample (a sum of sines, one
// long forward loop), its ticks held off so that only mixing is measured.
std::unique_ptr<Player> VoicePlayer(TRandom& random, const TPlaybackSettings& s, int voices, bool panned) {
    auto p = std::make_unique<Player>(random);
    if (!DesignMixing(s)) SetPlaybackSettings(*p, s);
    p->PlayState.ChannelCount = static_cast<uint8_t>(voices);
    p->PlayState.OutputMode = OutputStereo16;
    p->PlayState.TickBoundary = 0xFFFF0000u;
    ReserveSampleData(p->Song, 1, static_cast<int32_t>(SampleFrames + 1));
    TSample& sample = p->Song.SampleTable[1];
    for (uint32_t k = 0; k < SampleFrames; ++k) {
        const double t = static_cast<double>(k) / SampleFrames;
        const double v = 12000 * std::sin(2 * 3.14159265358979 * 440 * t) + 6000 * std::sin(2 * 3.14159265358979 * 3101 * t);
        sample.SampleData[k] = static_cast<uint16_t>(static_cast<int32_t>(v) + 0x8000);
    }
    sample.Length = SampleFrames;
    for (int c = 0; c < voices; ++c) {
        TChannel& ch = p->Channels[static_cast<size_t>(c)];
        ch.Active = 1;
        ch.Sample = 1;
        ch.SampleData = sample.SampleData;
        ch.FadeVolume = 65536;
        ch.LeftVolume = 700 + 10 * c;
        ch.RightVolume = panned ? 300 + 5 * c : ch.LeftVolume;
        ch.LoopMode = LoopModeForward;
        ch.LoopStartPos = FramePos(0);
        ch.LoopEndPos = FramePos(SampleFrames);
        ch.LoopLengthPos = ch.LoopEndPos - ch.LoopStartPos;
        ch.SamplePos = FramePos(static_cast<uint32_t>(c) * 997);
        // Pitches from about an octave down to an octave up.
        ch.Increment = static_cast<uint32_t>(2048 + (c * 6143) / std::max(voices - 1, 1));
    }
    return p;
}

struct TVoiceCost {
    double Nanoseconds;
    double Cycles;
};

// The least of several timings: other work on a shared machine only ever
// makes a timing longer.
TVoiceCost MeasureVoices(const TVoiceMode& mode, int voices, bool panned, double seconds, TCycleCounter& counter) {
    constexpr int Repeats = 5;
    TRandom random;
    auto p = VoicePlayer(random, mode.Settings, voices, panned);
    std::vector<uint8_t> out(MixBufferBytes);
    const int buffers = std::max(1, static_cast<int>(seconds / Repeats * DefaultMixRate / FramesPerBuffer));
    MixBuffer(*p, out.data());  // tables made, caches warm
    TVoiceCost best{1e300, 1e300};
    for (int r = 0; r < Repeats; ++r) {
        const double start = bench::CpuSeconds();
        const double cycles = counter.Now();
        for (int b = 0; b < buffers; ++b) {
            if (mode.Settings.Ramping) {
                // A volume change on every voice each buffer keeps ramps running.
                for (int c = 0; c < voices; ++c) p->Channels[static_cast<size_t>(c)].LeftVolume ^= 64;
            }
            MixBuffer(*p, out.data());
        }
        const double spent = counter.Now() - cycles;
        const double elapsed = bench::CpuSeconds() - start;
        const double voiceFrames = static_cast<double>(buffers) * FramesPerBuffer * voices;
        best.Nanoseconds = std::min(best.Nanoseconds, elapsed * 1e9 / voiceFrames);
        best.Cycles = std::min(best.Cycles, spent / voiceFrames);
    }
    return best;
}

// Multiply-adds per cycle of two vector units of a level's width.
int MultiplyAddsPerCycle(TSimdLevel level) {
    switch (level) {
        case TSimdLevel::Avx2: return 2 * 8;
        case TSimdLevel::Sse2: return 2 * 4;
        default: return 2;
    }
}

// The best of three renders, as for the voices.
double SongRealTime(const std::filesystem::path& file, const TPlaybackSettings& s, int seconds) {
    constexpr int Repeats = 3;
    TDatenStream stream;
    if (!bench::ReadInto(file, stream)) return -1;
    double best = 1e300;
    for (int r = 0; r < Repeats; ++r) {
        TRandom random;
        auto player = std::make_unique<Player>(random);
        if (!DesignMixing(s)) SetPlaybackSettings(*player, s);
        test::TFakeWaveOut device;
        stream.Seek(0);
        OpenPlayer(*player, DefaultMixRate, true, true, stream, device);
        const int buffers = static_cast<int>(static_cast<int64_t>(seconds) * DefaultMixRate / FramesPerBuffer);
        std::vector<uint8_t> out(MixBufferBytes);
        const double start = bench::CpuSeconds();
        for (int i = 0; i < buffers; ++i) MixBuffer(*player, out.data());
        best = std::min(best, bench::CpuSeconds() - start);
    }
    return best > 0 ? seconds / best : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int voices = 32;
    double seconds = 20;
    int songs = 5;
    std::string only;  // one mode by name, or all
    std::vector<std::filesystem::path> given;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--voices") == 0 && i + 1 < argc)
            voices = std::clamp(std::atoi(argv[++i]), 1, 255);
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(0.1, std::atof(argv[++i]));
        else if (std::strcmp(argv[i], "--songs") == 0 && i + 1 < argc)
            songs = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) {
            const std::string name = argv[++i];
            ForceSimdLevel(name == "scalar" ? TSimdLevel::Scalar : name == "sse2" ? TSimdLevel::Sse2 : TSimdLevel::Avx2);
        } else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--no-songs") == 0)
            songs = 0;
        else
            given.emplace_back(argv[i]);
    }
    TCycleCounter counter;
    const TSimdLevel level = ActiveSimdLevel();
    // The bound is the processor's, whatever path the mixer takes.
    const int perCycle = MultiplyAddsPerCycle(DetectedSimdLevel());
    std::printf("mixing path: %s; %d voices, %.0f s of 44,100 Hz per mode in 5 parts, the fastest part counted\n",
                SimdLevelName(level), voices, seconds);
    if (counter.Core())
        std::printf("cycles: core cycles (perf_event_open)\n");
    else
        std::printf("cycles: processor time x the time-stamp counter's %.2f GHz (no core-cycle counter here)\n",
                    counter.TscGigahertz());
    std::printf("bound: the kernel's multiply-adds (taps, plus one volume product per side) at %d a cycle\n\n",
                perCycle);
    std::printf("%-12s %7s %12s %12s %12s %10s\n", "mode", "voices", "ns/v-frame", "cycles/v-f", "bound cyc", "x bound");
    for (const TVoiceMode& m : VoiceModes()) {
        if (!only.empty() && only != m.Name) continue;
        for (const bool panned : {false, true}) {
            const TVoiceCost c = MeasureVoices(m, voices, panned, seconds, counter);
            const int sides = panned ? 2 : 1;
            const double bound = static_cast<double>(m.Taps + sides) / perCycle;
            std::printf("%-12s %7s %12.2f %12.2f %12.3f %10.0f\n", m.Name, panned ? "stereo" : "centre", c.Nanoseconds,
                        c.Cycles, bound, c.Cycles / bound);
            std::fflush(stdout);
        }
    }
    if (songs == 0) return 0;

    auto files = bench::CorpusOrArguments(given);
    if (given.empty() && files.size() > static_cast<size_t>(songs)) files.resize(static_cast<size_t>(songs));
    constexpr int SongSeconds = 60;
    std::printf("\nwhole renders of %d s (mixing and the ticks it drives, best of three), times faster than real time\n",
                SongSeconds);
    std::printf("%-36s", "file");
    for (const TVoiceMode& m : VoiceModes()) std::printf(" %11s", m.Name);
    std::printf("\n");
    std::vector<std::vector<double>> speeds(VoiceModes().size());
    for (const auto& file : files) {
        std::printf("%-36.36s", file.filename().string().c_str());
        for (size_t m = 0; m < VoiceModes().size(); ++m) {
            const double x = SongRealTime(file, VoiceModes()[m].Settings, SongSeconds);
            if (x > 0) speeds[m].push_back(x);
            std::printf(" %11.0f", x);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("%-36s", "median");
    for (const auto& s : speeds) std::printf(" %11.0f", bench::Median(s));
    std::printf("\n");
    return 0;
}
