// The sinc table's formula (the table itself is stored data) and the cubic
// table, computed once on first use.
#include "player/interpolation.h"

#include <cmath>
#include <numbers>

namespace zq {

namespace {

// Modified Bessel function of the first kind, order 0 (the Kaiser window),
// by its series to forty terms. Once the terms shrink (past k = x / 2) and
// one no longer changes the sum, none after it can, so the loop stops there
// with the same sum: it took most of the table's making time.
double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        if (sum + term == sum && 2.0 * k > x) break;
        sum += term;
    }
    return sum;
}

}  // namespace

TSincTable MakeSincTable() {
    TSincTable table{};
    constexpr double Half = SincTaps / 2.0;
    const double norm = BesselI0(SincKaiserBeta);
    for (uint32_t phase = 0; phase < SincPhases; ++phase) {
        const double t = static_cast<double>(phase) / SincPhases;
        std::array<double, SincTaps> h{};
        double total = 0.0;
        for (int32_t k = 0; k < SincTaps; ++k) {
            const double x = (k - MaxTapsBefore) - t;  // distance of the tap from the position
            const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double r = x / Half;
            const double window = r * r >= 1.0 ? 0.0 : BesselI0(SincKaiserBeta * std::sqrt(1.0 - r * r)) / norm;
            h[static_cast<size_t>(k)] = sinc * window;
            total += h[static_cast<size_t>(k)];
        }
        // Unit gain at every phase: a constant sample stays constant
        // whatever the fraction.
        for (size_t k = 0; k < SincTaps; ++k) table[phase][k] = static_cast<float>(h[k] / total);
    }
    return table;
}

namespace {

TCubicTable MakeCubicTable() {
    TCubicTable table{};
    constexpr int32_t One = 1 << CubicScaleBits;
    for (uint32_t phase = 0; phase < SincPhases; ++phase) {
        const double t = static_cast<double>(phase) / SincPhases;
        const double w[CubicTaps] = {0.5 * (-t * t * t + 2 * t * t - t), 0.5 * (3 * t * t * t - 5 * t * t + 2),
                                     0.5 * (-3 * t * t * t + 4 * t * t + t), 0.5 * (t * t * t - t * t)};
        int32_t sum = 0;
        for (size_t k = 0; k < CubicTaps; ++k) {
            table[phase][k] = static_cast<int16_t>(std::nearbyint(w[k] * One));
            sum += table[phase][k];
        }
        // The remainder of the rounding goes to the nearer of the two middle frames.
        const size_t nearer = t < 0.5 ? 1 : 2;
        table[phase][nearer] = static_cast<int16_t>(table[phase][nearer] + (One - sum));
    }
    return table;
}

}  // namespace

namespace {

template <typename TTable>
void ReadEveryLine(const TTable& table) {
    constexpr size_t Line = 64;
    const auto* bytes = reinterpret_cast<const volatile unsigned char*>(table.data());
    unsigned char sink = 0;
    for (size_t at = 0; at < sizeof(TTable); at += Line) sink = static_cast<unsigned char>(sink ^ bytes[at]);
    static_cast<void>(sink);
}

}  // namespace

void WarmKernelTables(TInterpolation mode) {
    if (mode == TInterpolation::Sinc) ReadEveryLine(SincTable());
    if (mode == TInterpolation::Cubic) ReadEveryLine(CubicTable());
}

const TCubicTable& CubicTable() {
    alignas(64) static const TCubicTable table = MakeCubicTable();
    return table;
}

}  // namespace zq
