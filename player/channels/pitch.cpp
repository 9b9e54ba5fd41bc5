// Period → step, and C5 speed → tuning.
#include "player/channels/pitch.h"

#include <cmath>

#include "player/float_to_int.h"
#include "player/player.h"

namespace zq {

namespace {
constexpr long double AmigaClock = 14317456.0L;
constexpr long double LinearBaseRate = 8363.0L;
constexpr int32_t LinearBasePeriod = 4608;
constexpr int32_t PeriodsPerOctave = 768;
constexpr long double StepOne = 4096.0L;
}  // namespace

double Power(double exponent, double base) { return std::exp(exponent * std::log(base)); }

uint32_t IncrementForPeriod(int32_t period, uint8_t linearSlides, uint16_t mixRate) {
    if (period <= 0 || mixRate == 0) return 0;
    if (linearSlides == 0) {
        const long double v = AmigaClock / static_cast<long double>(period) * StepOne / static_cast<long double>(mixRate);
        return NearestInteger<uint32_t>(v);
    }
    const float e = static_cast<float>(static_cast<double>(LinearBasePeriod - period) / PeriodsPerOctave);
    const long double twoToE = std::exp(static_cast<long double>(e) * std::log(2.0L));
    const long double v = twoToE * LinearBaseRate * StepOne / static_cast<long double>(mixRate);
    return NearestInteger<uint32_t>(v);
}

void UpdateFrequency(Player& p, uint8_t channel) {
    if (!p.SongReady) return;
    TChannel& ch = p.Channels[channel];
    // A period slid below 0 has no meaningful pitch; it ends the voice as 0 does.
    if (ch.Period <= 0) {
        ch.Active = 0;
        return;
    }
    if (p.Song.LinearSlides > 1) return;
    ch.Increment = IncrementForPeriod(ch.Period, p.Song.LinearSlides, p.MixRate);
}

void C5SpeedToTuning(TSample& sample) {
    const double rate = static_cast<double>(sample.C5Speed);
    auto f = [](double period) { return 8363.0 * Power((4608.0 - period) / 768.0, 2.0); };
    int32_t b = 0;
    while (rate > f(7680.0 - 64.0 * b)) ++b;
    int32_t d = -128;
    while (d < 0 && rate > f(7680.0 - 64.0 * b - d / 2.0)) ++d;
    sample.Finetune = static_cast<int8_t>(d);
    sample.RelativeNote = static_cast<int8_t>(static_cast<uint8_t>((b - 48) & 0xFF));
}

}  // namespace zq
