// zqplay's keys: only a lone Esc quits; the sequences of arrow and function
// keys (which start with Esc) are read whole, so none of their bytes is left
// for the shell, and the arrows are keys of their own.
#include "tools/zqplay/key_reader.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zq::tool {
namespace {

// One row feeds both tests below, so a new key or sequence added to the table is checked as a
// plain string and through a descriptor.
struct TCase {
    const char* Name;
    std::string Bytes;
    // Empty means the bytes are swallowed without giving a key.
    std::vector<TKey> Expected;
};

// A sequence ends at its final byte, so in "\x1b[Bq" the B completes the arrow and q counts as a
// key of its own. A hex escape takes in every hex digit after it: a row with Esc directly before
// 0-9 or a-f needs its literal split in two.
const TCase Cases[] = {
    {"lone Esc", "\x1b", {TKey::Quit}},
    {"two lone Escs", "\x1b\x1b", {TKey::Quit, TKey::Quit}},
    {"arrow up", "\x1b[A", {TKey::OrderNext}},
    {"arrow down", "\x1b[B", {TKey::OrderPrevious}},
    {"arrow right", "\x1b[C", {TKey::SeekForward}},
    {"arrow left", "\x1b[D", {TKey::SeekBack}},
    {"arrow left in application mode", "\x1bOD", {TKey::SeekBack}},
    {"ctrl+right", "\x1b[1;5C", {TKey::SeekForward}},
    {"F5", "\x1b[15~", {}},
    {"F1", "\x1bOP", {}},
    {"Alt+q is not q", "\x1bq", {}},
    {"sequence cut short", "\x1b[1;", {}},
    {"arrow, then q", "\x1b[Bq", {TKey::OrderPrevious, TKey::Quit}},
    {"F5, then n", "\x1b[15~n", {TKey::NextFile}},
    {"letters", "qnprNPR", {TKey::Quit, TKey::NextFile, TKey::PreviousFile, TKey::Repeat, TKey::NextFile,
                            TKey::PreviousFile, TKey::Repeat}},
    {"volume", "+=-_", {TKey::VolumeUp, TKey::VolumeUp, TKey::VolumeDown, TKey::VolumeDown}},
    {"sub-songs", "><.,", {TKey::SubsongNext, TKey::SubsongPrevious, TKey::SubsongNext, TKey::SubsongPrevious}},
    {"pattern view", "vV", {TKey::PatternView, TKey::PatternView}},
    {"space and Ctrl-C", " \x03", {TKey::Pause, TKey::Interrupt}},
    {"other bytes", "xyz\r\n\x7f", {}},
    {"nothing", "", {}},
};

TEST(KeyReader, ParsesKeysAndWholeSequences) {
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(KeysIn(c.Bytes), c.Expected);
    }
}

TEST(KeyReader, ReadsEverythingWaitingAndLeavesNothingBehind) {
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], c.Bytes.data(), c.Bytes.size()), static_cast<ssize_t>(c.Bytes.size()));
        // The write end is still open, so no end of file comes: ReadKeys has to return once
        // nothing more is waiting, even for the row that writes no bytes.
        EXPECT_EQ(ReadKeys(fds[0]), c.Expected);
        pollfd p{fds[0], POLLIN, 0};
        // With a zero timeout, 0 means nothing is readable now. Closing fds[1] before this would
        // raise POLLHUP and make poll return 1.
        EXPECT_EQ(poll(&p, 1, 0), 0) << "bytes left behind";
        close(fds[0]);
        close(fds[1]);
    }
}

}  // namespace
}  // namespace zq::tool
