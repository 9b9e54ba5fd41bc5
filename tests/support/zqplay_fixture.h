// The built zqplay as the command-line tests run it: a folder of the test's
// own, the command run through the shell with its exit status, stdout and
// stderr captured, and files written for it to read.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace zq::test {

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
        std::error_code ec;
        if (!Dir.empty()) std::filesystem::remove_all(Dir, ec);
    }

    // Runs zqplay ARGS with no input. `interrupt` sends SIGINT until it ends,
    // as Ctrl-C does (a background job ignores SIGINT until its handler is
    // in place); `timeoutSeconds` makes a hang fail instead of stalling.
    TRun Run(const std::vector<std::string>& args, bool interrupt = false, int timeoutSeconds = 0) const {
        std::string command = ShellQuote(Binary);
        if (timeoutSeconds > 0) command = "timeout " + std::to_string(timeoutSeconds) + " " + command;
        for (const auto& a : args) command += " " + ShellQuote(a);
        if (interrupt)
            command = "(" + command +
                      " & pid=$!; while kill -0 $pid 2>/dev/null; do sleep 0.3; kill -INT $pid 2>/dev/null; done; "
                      "wait $pid)";
        const std::filesystem::path out = Dir / "stdout.txt";
        const std::filesystem::path err = Dir / "stderr.txt";
        command += " >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string()) + " </dev/null";
        const int raw = std::system(command.c_str());
        TRun r;
        r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.Out = Slurp(out);
        r.Err = Slurp(err);
        return r;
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

    std::string Binary;
    std::filesystem::path Dir;
};

}  // namespace zq::test
