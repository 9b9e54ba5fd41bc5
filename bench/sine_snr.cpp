// Resampling quality: a looped one-cycle 16-bit sine (16 or 64 frames) is
// played at pitches from 500 Hz to 8 kHz in each interpolation mode, and the
// signal-to-noise ratio of the output is printed: the energy of the best
// fitting sinusoid at the played frequency against all other energy.
//
//   sine_snr [--rate HZ]
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "player/mixer.h"
#include "player/player.h"

namespace {

using namespace zq;

constexpr double Amplitude = 30000.0;
constexpr int SettleBuffers = 1;
constexpr int MeasuredBuffers = 16;

struct TInterpolationName {
    TInterpolation Mode;
    const char* Name;
};
constexpr std::array<TInterpolationName, 4> Interpolations = {
    TInterpolationName{TInterpolation::Nearest, "nearest"}, TInterpolationName{TInterpolation::Linear, "linear"},
    TInterpolationName{TInterpolation::Cubic, "cubic"}, TInterpolationName{TInterpolation::Sinc, "sinc"}};

// SNR in dB of `frames` frames of the left channel at a played step.
double MeasureSnr(TInterpolation mode, uint32_t cycle, double hz, uint16_t rate) {
    TRandom random;
    auto player = std::make_unique<Player>(random);
    Player& p = *player;
    p.MixRate = rate;
    p.PlayState.ChannelCount = 1;
    p.PlayState.OutputMode = OutputStereo16;
    p.PlayState.TickBoundary = 0xFFFF0000u;  // no ticks: the voice alone
    SetPlaybackSettings(p, {mode, false, 100});
    ReserveSampleData(p.Song, 1, static_cast<int32_t>(cycle + 1));
    TSample& s = p.Song.SampleTable[1];
    for (uint32_t k = 0; k <= cycle; ++k) {
        const double v = Amplitude * std::sin(2.0 * std::numbers::pi * k / cycle);
        s.SampleData[k] = static_cast<uint16_t>(std::lround(v) + 0x8000);
    }
    s.Length = cycle;
    TChannel& ch = p.Channels[0];
    ch.Active = 1;
    ch.Sample = 1;
    ch.SampleData = s.SampleData;
    ch.FadeVolume = FullFade;
    ch.LeftVolume = ch.RightVolume = 1024;
    ch.LoopMode = LoopModeForward;
    ch.LoopStartPos = FramePos(0);
    ch.LoopEndPos = FramePos(cycle);
    ch.LoopLengthPos = ch.LoopEndPos - ch.LoopStartPos;
    ch.SamplePos = FramePos(0);
    ch.Increment = static_cast<uint32_t>(std::lround(hz * cycle / rate * 4096.0));
    // The frequency really played, from the step the mixer uses.
    const double played = ch.Increment / 4096.0 * rate / cycle;

    std::vector<uint8_t> buffer(MixBufferBytes);
    for (int i = 0; i < SettleBuffers; ++i) MixBuffer(p, buffer.data());
    std::vector<double> x;
    for (int i = 0; i < MeasuredBuffers; ++i) {
        MixBuffer(p, buffer.data());
        for (size_t b = 0; b < buffer.size(); b += 4) x.push_back(static_cast<int16_t>(buffer[b] | (buffer[b + 1] << 8)));
    }
    // Least-squares fit of a sin/cos pair (and an offset) at the played frequency.
    const double w = 2.0 * std::numbers::pi * played / rate;
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0, s1 = 0, c1 = 0, x1 = 0;
    const double n = static_cast<double>(x.size());
    for (size_t t = 0; t < x.size(); ++t) {
        const double tt = static_cast<double>(t);
        const double sv = std::sin(w * tt), cv = std::cos(w * tt);
        ss += sv * sv, sc += sv * cv, cc += cv * cv, xs += x[t] * sv, xc += x[t] * cv;
        s1 += sv, c1 += cv, x1 += x[t];
    }
    // Solve the 3 × 3 normal equations by Cramer's rule.
    const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, n}};
    const double r[3] = {xs, xc, x1};
    const auto det3 = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det3(m);
    double coef[3];
    for (int k = 0; k < 3; ++k) {
        double mk[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) mk[i][j] = j == k ? r[i] : m[i][j];
        coef[k] = det3(mk) / d;
    }
    double signal = 0, noise = 0;
    for (size_t t = 0; t < x.size(); ++t) {
        const double tt = static_cast<double>(t);
        const double fit = coef[0] * std::sin(w * tt) + coef[1] * std::cos(w * tt);
        signal += fit * fit;
        const double e = x[t] - fit;
        noise += e * e;
    }
    return 10.0 * std::log10(signal / std::max(noise, 1e-9));
}

}  // namespace

int main(int argc, char** argv) {
    uint16_t rate = DefaultMixRate;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) rate = static_cast<uint16_t>(std::atoi(argv[++i]));
    const double pitches[] = {500, 1000, 2000, 3000, 4000, 6000, 8000};
    std::printf("SNR in dB of a looped one-cycle 16-bit sine at %u Hz output\n", rate);
    for (const uint32_t cycle : {16u, 64u}) {
        std::printf("\n%u-frame cycle\n%-10s", cycle, "Hz");
        for (const auto& m : Interpolations) std::printf(" %9s", m.Name);
        std::printf("\n");
        for (const double hz : pitches) {
            std::printf("%-10.0f", hz);
            for (const auto& m : Interpolations) std::printf(" %9.1f", MeasureSnr(m.Mode, cycle, hz, rate));
            std::printf("\n");
        }
    }
    return 0;
}
