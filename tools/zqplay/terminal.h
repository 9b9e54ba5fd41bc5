// The terminal while `zqplay play` runs: keys unechoed and unbuffered, the
// cursor hidden under the screen, and everything put back on every way out
// (normal end, q, Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, a lost sound device). Ctrl-Z
// gives the shell its terminal back while stopped and takes it again on
// continue.
#pragma once

#include <csignal>

namespace zq::tool {

class TTerminalSession {
public:
    // `keys`: standard input is a terminal to read keys from; `screen`:
    // standard output is a terminal that shows the screen.
    TTerminalSession(bool keys, bool screen);
    ~TTerminalSession();
    TTerminalSession(const TTerminalSession&) = delete;
    TTerminalSession& operator=(const TTerminalSession&) = delete;

    // Puts the terminal back as it was (also done by the destructor).
    void Restore();

    // The signal that asked the program to end (SIGINT, SIGTERM, SIGHUP), or 0.
    static int EndSignal();
    // True once after the program continued from a stop (the screen was
    // left and must be drawn afresh).
    static bool Continued();
};

// The terminal's width in columns (80 when it cannot be told).
int TerminalWidth(int fd);
// The terminal's height in rows (0 when it cannot be told).
int TerminalHeight(int fd);

}  // namespace zq::tool
