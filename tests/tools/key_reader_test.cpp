// zqplay's keys: only a lone Esc quits; the sequences of arrow and function
// keys (which start with Esc) are read whole, so none of their bytes is left
// for the shell.
#include "tools/zqplay/key_reader.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace zq::tool {
namespace {

struct TCase {
    const char* Name;
    std::string Bytes;
    TKey Expected;
};

TEST(KeyReader, OnlyALoneEscQuitsAndSequencesAreConsumed) {
    const TCase cases[] = {
        {"lone Esc", "\x1b", TKey::Quit},
        {"arrow up", "\x1b[A", TKey::Other},
        {"F5", "\x1b[15~", TKey::Other},
        {"F1", "\x1bOP", TKey::Other},
        {"Alt+x", "\x1bx", TKey::Other},
        {"arrow, then q", "\x1b[Bq", TKey::Quit},
        {"arrow, then n", "\x1b[Cn", TKey::Next},
        {"q", "q", TKey::Quit},
        {"n", "N", TKey::Next},
        {"space", " ", TKey::Other},
        {"nothing", "", TKey::None},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], c.Bytes.data(), c.Bytes.size()), static_cast<ssize_t>(c.Bytes.size()));
        EXPECT_EQ(ReadKey(fds[0]), c.Expected);
        pollfd p{fds[0], POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 0), 0) << "bytes left behind";
        close(fds[0]);
        close(fds[1]);
    }
}

}  // namespace
}  // namespace zq::tool
