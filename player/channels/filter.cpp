// Filter coefficients per tick. The mixer does the per-frame step with the
// integers computed here.
#include "player/channels/filter.h"
#include "player/channels/row_processing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "player/channels/envelopes.h"
#include "player/float_to_int.h"
#include "player/player.h"

namespace zq {

namespace {

constexpr double CoefficientScale = 4096.0;
constexpr double DampingScale = 32768.0;
constexpr double MaxDamping = 2.0;

// Cutoff and resonance are plain ints that effects and instruments write; the
// tables have 256 entries, so anything outside is held at the nearest end.
size_t TableIndex(int32_t value) { return static_cast<size_t>(std::clamp(value, 0, 255)); }

// Truncation toward zero into 32 bits. A rate of 0 or a degenerate setting can
// give infinities or NaN; those leave the coefficient at 0 rather than reach
// an undefined conversion.
int32_t TruncCoefficient(double v) {
    if (!std::isfinite(v)) return 0;
    return TruncatedInteger<int32_t>(v);
}

}  // namespace

void ComputeFilter(Player& p, uint8_t channel, float rate) {
    TChannel& ch = p.Channels[channel];
    const long double hz = CutoffHz[TableIndex(ch.Cutoff)];
    const double w = static_cast<double>((2.0L * std::numbers::pi_v<long double> / static_cast<long double>(rate)) * hz);
    const double r = static_cast<double>(DampingTable[TableIndex(ch.Resonance)]) / DampingScale;
    double d = (1.0 - r) * w;
    if (d > MaxDamping) d = MaxDamping;
    double e = 0.0;
    if (w != 0.0) {
        d = (r - d) / w;
        e = 1.0 / (w * w);
    } else {
        d = 0.0;
    }
    const double a = 1.0 + d + e;
    double a0 = 0.0, b1 = 0.0, b2 = 0.0;
    if (a != 0.0) {
        a0 = 1.0 / a;
        b1 = (2.0 * e + d) / a;
        b2 = -e / a;
    }
    ch.FilterA0 = TruncCoefficient(a0 * CoefficientScale);
    ch.FilterB1 = TruncCoefficient(b1 * CoefficientScale);
    ch.FilterB2 = TruncCoefficient(b2 * CoefficientScale);
}

bool AnyFilterOn(const Player& p) {
    const int end = VoiceEnd(p);
    for (int v = 0; v < end; ++v)
        if (p.Channels[static_cast<size_t>(v)].FilterOn != 0) return true;
    return false;
}

void UpdateFilters(Player& p) {
    const float rate = static_cast<float>(p.MixRate);
    const int end = PatternChannelEnd(p);
    for (int c = 0; c < end; ++c) {
        const auto channel = static_cast<uint8_t>(c);
        TChannel& ch = p.Channels[channel];
        // Coefficients matter only to a filter that is on; a channel without
        // a filter (most of them) costs no floating point per tick.
        if (ch.Cutoff < NoFilterCutoff) ComputeFilter(p, channel, rate);
        if (ch.Cutoff >= NoFilterCutoff) {
            ch.FilterOn = 0;
            ch.FilterY1 = ch.FilterY2 = 0;
        } else {
            // A filter that comes on starts from silence; one that stays on
            // carries its history over from note to note.
            if (ch.FilterOn == 0) ch.FilterY1 = ch.FilterY2 = 0;
            ch.FilterOn = 1;
        }
    }
}

}  // namespace zq
