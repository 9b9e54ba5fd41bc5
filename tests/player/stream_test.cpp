// The memory stream's clamping and growth rules.
#include "player/stream.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

namespace zq {
namespace {

// Writes the bytes 0 to n-1 at the current position, so on an empty stream each byte equals its
// offset and a test can tell where a read began. n may be at most 64, the size of the array.
void Fill(TDatenStream& s, int n) {
    std::array<uint8_t, 64> bytes{};
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    s.Write(bytes.data(), n);
}

TEST(Stream, NewStreamIsEmpty) {
    TDatenStream s;
    uint8_t buf[10];
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.Read(buf, 10), 0);
}

TEST(Stream, WriteLeavesPositionAtEnd) {
    TDatenStream s;
    Fill(s, 5);
    uint8_t buf[4];
    EXPECT_EQ(s.GetSize(), 5);
    EXPECT_EQ(s.GetPosition(), 5);
    // The write left the position at the end, so nothing can be read until the seek back to 0.
    EXPECT_EQ(s.Read(buf, 4), 0);
    s.Seek(0);
    EXPECT_EQ(s.Read(buf, 4), 4);
    EXPECT_EQ(buf[3], 3);
}

TEST(Stream, ShortReadAtEnd) {
    TDatenStream s;
    Fill(s, 10);
    s.Seek(8);
    uint8_t buf[4] = {};
    EXPECT_EQ(s.Read(buf, 4), 2);
    EXPECT_EQ(buf[0], 8);
    EXPECT_EQ(buf[1], 9);
    EXPECT_EQ(s.GetPosition(), 10);
}

TEST(Stream, ReadOfZeroOrNegativeCountReturnsTheCount) {
    TDatenStream s;
    Fill(s, 10);
    s.Seek(0);
    uint8_t buf[1];
    EXPECT_EQ(s.Read(buf, 0), 0);
    // A negative count comes back unchanged and moves nothing; the one-byte buffer has no room for
    // a real read.
    EXPECT_EQ(s.Read(buf, -5), -5);
    EXPECT_EQ(s.GetPosition(), 0);
}

TEST(Stream, SeekClamps) {
    TDatenStream s;
    Fill(s, 10);
    // Seek returns the position it settled on, not the one asked for: -3 becomes 0 and 17 becomes
    // the size, 10.
    EXPECT_EQ(s.Seek(-3), 0);
    EXPECT_EQ(s.Seek(17), 10);
    EXPECT_EQ(s.Seek(4), 4);
}

TEST(Stream, ReadAtOutsideTheDataReadsNothing) {
    TDatenStream s;
    Fill(s, 10);
    uint8_t buf[4];
    // Even when nothing is read, ReadAt moves the position to the clamped offset: 11 lands on 10,
    // and -1 on 0.
    EXPECT_EQ(s.ReadAt(11, buf, 4), 0);
    EXPECT_EQ(s.GetPosition(), 10);
    EXPECT_EQ(s.ReadAt(10, buf, 4), 0);
    EXPECT_EQ(s.ReadAt(-1, buf, 4), 0);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.ReadAt(6, buf, 4), 4);
    EXPECT_EQ(buf[0], 6);
}

TEST(Stream, WriteOverwritesThenAppends) {
    TDatenStream s;
    Fill(s, 10);
    s.Seek(8);
    const uint8_t more[5] = {100, 101, 102, 103, 104};
    // From position 8, two bytes replace 8 and 9 and three extend the stream, so the size becomes
    // 8 + 5 = 13.
    EXPECT_EQ(s.Write(more, 5), 5);
    EXPECT_EQ(s.GetSize(), 13);
    EXPECT_EQ(s.GetPosition(), 13);
    uint8_t all[13];
    EXPECT_EQ(s.ReadAt(0, all, 13), 13);
    EXPECT_EQ(all[7], 7);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(all[8 + i], 100 + i);
}

TEST(Stream, ClearStartsAnew) {
    TDatenStream s;
    Fill(s, 10);
    s.Clear();
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetPosition(), 0);
    Fill(s, 3);
    uint8_t buf[3];
    EXPECT_EQ(s.ReadAt(0, buf, 3), 3);
    EXPECT_EQ(buf[2], 2);
}

// A borrowed stream reads the caller's bytes in place, and a write leaves
// them untouched: the stream copies them into its own memory first.
TEST(Stream, BorrowedBytesReadInPlaceAndAWriteCopiesThemFirst) {
    std::vector<uint8_t> bytes(16);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    TDatenStream s;
    // The stream gets four bytes of its own first, so Borrow has to replace them and bring the
    // position back from 4 to 0.
    Fill(s, 4);
    s.Borrow(bytes.data(), 16);
    EXPECT_EQ(s.GetSize(), 16);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.Bytes(), bytes.data());
    uint8_t buf[20] = {};
    EXPECT_EQ(s.ReadAt(10, buf, 20), 6);
    EXPECT_EQ(buf[0], 10);
    EXPECT_EQ(s.Seek(3), 3);
    const uint8_t over[2] = {200, 201};
    EXPECT_EQ(s.Write(over, 2), 2);
    EXPECT_EQ(bytes[3], 3) << "the caller's bytes changed";
    EXPECT_NE(s.Bytes(), bytes.data());
    // The 2 and 5 around the overwritten pair show that the write kept the borrowed contents, not
    // just its own two bytes.
    EXPECT_EQ(s.ReadAt(2, buf, 4), 4);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[1], 200);
    EXPECT_EQ(buf[2], 201);
    EXPECT_EQ(buf[3], 5);
    s.Borrow(nullptr, 0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.Read(buf, 4), 0);
}

}  // namespace
}  // namespace zq
