// The fixture modules the load fuzzer starts from, one builder per format,
// each in its own file so the test writer headers never meet in one unit.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace zq::seeds {

std::vector<uint8_t> Mod(bool tagged);
std::vector<uint8_t> S3m();
std::vector<uint8_t> Xm();
std::vector<uint8_t> It(uint16_t version);
std::vector<uint8_t> ItCompressed();
std::vector<uint8_t> Vatm();

// Short test waves for sample data.
inline std::vector<int8_t> Wave8(size_t n) {
    std::vector<int8_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(static_cast<int8_t>(std::lround(100.0 * std::sin(0.3 * static_cast<double>(i)))));
    return v;
}

inline std::vector<int16_t> Wave16(size_t n) {
    std::vector<int16_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(static_cast<int16_t>(std::lround(20000.0 * std::sin(0.2 * static_cast<double>(i)))));
    return v;
}

inline std::vector<uint8_t> Bytes8(size_t n) {
    std::vector<uint8_t> out;
    for (const int8_t v : Wave8(n)) out.push_back(static_cast<uint8_t>(v));
    return out;
}

}  // namespace zq::seeds
