// Terminal modes and the signals that end or stop the player. The saved
// modes live in plain globals because the signal handlers need them; every
// call made from a handler is async-signal-safe (tcsetattr, write, sigaction,
// sigprocmask, raise).
#include "tools/zqplay/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace zq::tool {

namespace {

constexpr int DefaultWidth = 80;
constexpr char HideCursor[] = "\x1b[?25l";
constexpr char ShowCursor[] = "\x1b[?25h";
constexpr std::array<int, 4> EndSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<int> Ending{0};
std::atomic<bool> ContinuedFlag{false};
termios Saved{};
bool KeysActive = false;
bool ScreenActive = false;

void WriteAll(const char* text, size_t size) {
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, text, size);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) {
            text += n;
            size -= static_cast<size_t>(n);
        }
    }
}

void EnterModes() {
    if (KeysActive) {
        termios raw = Saved;
        // Signals stay on: Ctrl-C, Ctrl-Z and Ctrl-\ work as in any program.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    if (ScreenActive) WriteAll(HideCursor, sizeof HideCursor - 1);
}

void LeaveModes() {
    if (KeysActive) tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
    if (ScreenActive) WriteAll(ShowCursor, sizeof ShowCursor - 1);
}

void OnEnd(int signal) {
    int expected = 0;
    Ending.compare_exchange_strong(expected, signal);
}

void Install(int signal, void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Ctrl-Z: give the terminal back, stop for real, and take it again when
// the shell continues the job.
void OnStop(int) {
    const int savedErrno = errno;
    LeaveModes();
    Install(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    // Running again.
    Install(SIGTSTP, OnStop);
    EnterModes();
    ContinuedFlag = true;
    errno = savedErrno;
}

}  // namespace

TTerminalSession::TTerminalSession(bool keys, bool screen) {
    Ending = 0;
    ContinuedFlag = false;
    KeysActive = keys && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &Saved) == 0;
    ScreenActive = screen;
    for (const int s : EndSignals) Install(s, OnEnd);
    Install(SIGTSTP, OnStop);
    EnterModes();
}

TTerminalSession::~TTerminalSession() {
    Restore();
    for (const int s : EndSignals) Install(s, SIG_DFL);
    Install(SIGTSTP, SIG_DFL);
}

void TTerminalSession::Restore() {
    LeaveModes();
    KeysActive = false;
    ScreenActive = false;
}

int TTerminalSession::EndSignal() { return Ending; }

bool TTerminalSession::Continued() { return ContinuedFlag.exchange(false); }

int TerminalWidth(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return DefaultWidth;
}

int TerminalHeight(int fd) {
    winsize size{};
    return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
}

}  // namespace zq::tool
