// The stored sinc table is the formula's, bit for bit (signs of zeros too):
// written once by tools/gen_sinc_table, it must be written again whenever
// the formula changes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "player/interpolation.h"

namespace sinc_table_test {

using namespace zq;

TEST(SincTable, StoredValuesAreTheFormulas) {
    const auto computed = std::make_unique<TSincTable>(MakeSincTable());
    const TSincTable& stored = SincTable();
    for (size_t phase = 0; phase < SincPhases; ++phase) {
        ASSERT_EQ(std::memcmp(stored[phase].data(), (*computed)[phase].data(), sizeof(stored[phase])), 0)
            << "phase " << phase << " differs: run `cmake --build <dir> --target regenerate_sinc_table`";
    }
}

}  // namespace sinc_table_test
