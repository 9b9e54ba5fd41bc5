// The built zqplay as the command-line tests run it: a folder of the test's
// own, the command run through the shell with its exit status, stdout and
// stderr captured, and files written for it to read. A command that must be
// signalled runs in the background until the test sees it at work.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/mod_writer.h"

namespace zq::test {

// A MOD of two sub-songs: order 0 plays 16 rows and jumps back to itself,
// order 1 (which order 0 never reaches) plays 8 rows and jumps back to
// itself. A square wave sounds in the first channel of each.
inline std::vector<uint8_t> TwoSubsongMod() {
    constexpr uint8_t PositionJump = 0xB;
    ModWriter w;
    w.Title = "two songs";
    ModSampleSpec square;
    square.Name = "square";
    square.LengthWords = 16;
    square.LoopLengthWords = 16;
    for (int i = 0; i < 32; ++i) square.Data.push_back(i < 16 ? 0x60 : 0xA0);
    w.Samples.push_back(square);
    w.SongLength = 2;
    w.Orders[0] = 0;
    w.Orders[1] = 1;
    w.SetCell(0, 1, 0, {1, 428, 0, 0});
    w.SetCell(0, 16, 1, {0, 0, PositionJump, 0});
    w.SetCell(1, 1, 0, {1, 214, 0, 0});
    w.SetCell(1, 8, 1, {0, 0, PositionJump, 1});
    return w.Build();
}

struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class ZqplayFixture : public ::testing::Test {
protected:
    // Skips the test where this build has no zqplay; derived fixtures return
    // early from their own SetUp when IsSkipped().
    void SetUp() override {
#ifndef ZQPLAY_PATH
        GTEST_SKIP() << "zqplay is not built in this configuration";
#else
        Binary = ZQPLAY_PATH;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Dir = std::filesystem::temp_directory_path() / ("zqplay_" + std::string(info->test_suite_name()) + "_" +
                                                        std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::create_directories(Dir);
#endif
    }
    void TearDown() override {
        // A test that stopped early leaves no program running.
        for (const pid_t child : Children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        Children.clear();
        std::error_code ec;
        if (!Dir.empty()) std::filesystem::remove_all(Dir, ec);
    }

    // Runs zqplay ARGS with no input; `timeoutSeconds` makes a hang fail
    // instead of stalling.
    TRun Run(const std::vector<std::string>& args, int timeoutSeconds = 0) const {
        std::string command = ShellQuote(Binary);
        if (timeoutSeconds > 0) command = "timeout " + std::to_string(timeoutSeconds) + " " + command;
        for (const auto& a : args) command += " " + ShellQuote(a);
        command += " >" + ShellQuote(OutPath().string()) + " 2>" + ShellQuote(ErrPath().string()) + " </dev/null";
        const int raw = std::system(command.c_str());
        TRun r;
        r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.Out = Slurp(OutPath());
        r.Err = Slurp(ErrPath());
        return r;
    }

    // Starts zqplay ARGS in the background with no input, its output going
    // where Run's goes; Finish collects it.
    pid_t Start(const std::vector<std::string>& args) {
        // Everything the child needs is made before the fork: between fork
        // and exec only async-signal-safe calls are allowed.
        std::vector<std::string> argv = {Binary};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (std::string& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        const std::string out = OutPath().string(), err = ErrPath().string();
        // Emptied here, not only by the child: a test that watches the output
        // must never see an earlier run's.
        std::filesystem::remove(OutPath());
        std::filesystem::remove(ErrPath());
        const pid_t child = fork();
        if (child == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
            execv(argp[0], argp.data());
            _exit(127);
        }
        if (child > 0) Children.push_back(child);
        return child;
    }

    // Polls until `condition` holds (true) or `timeoutMs` has passed (false).
    static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Waits up to `timeoutMs` for a program from Start to end. Its status is
    // the exit status, minus the signal when one killed it (so that a death
    // by SIGINT never passes for an exit with 130), or NoExit when it had
    // not ended in time (it is killed then).
    static constexpr int NoExit = -1000;
    TRun Finish(pid_t child, int timeoutMs) {
        int raw = 0;
        const bool ended = WaitUntil([&] { return waitpid(child, &raw, WNOHANG) == child; }, timeoutMs);
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        std::erase(Children, child);
        TRun r;
        r.Status = !ended ? NoExit : WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
        r.Out = Slurp(OutPath());
        r.Err = Slurp(ErrPath());
        return r;
    }

    // Runs zqplay ARGS, sends `signal` once `ready` holds (the program is
    // seen at work, its handlers in place), and returns how it ended. A
    // program never seen ready is killed and reported with NoExit.
    TRun RunAndSignal(const std::vector<std::string>& args, const std::function<bool()>& ready, int signal,
                      int timeoutMs = 60000) {
        const pid_t child = Start(args);
        if (child < 0) return {};
        if (!WaitUntil(ready, timeoutMs)) return Finish(child, 0);
        kill(child, signal);
        return Finish(child, timeoutMs);
    }

    // Writes `bytes` to NAME in the test's folder (making folders on the
    // way) and returns its path.
    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::filesystem::path path = Dir / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // The path of NAME in the test's folder.
    std::string At(const std::string& name) const { return (Dir / name).string(); }

    std::filesystem::path OutPath() const { return Dir / "stdout.txt"; }
    std::filesystem::path ErrPath() const { return Dir / "stderr.txt"; }

    std::string Binary;
    std::filesystem::path Dir;
    std::vector<pid_t> Children;  // started and not yet collected
};

}  // namespace zq::test
