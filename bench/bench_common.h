// Shared by the benchmark programs: the corpus, the playback modes measured,
// processor time, a child process per measurement (so that its peak resident
// size is its own) and medians.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "player/settings.h"
#include "player/stream.h"
#include "tests/support/corpus_modules.h"

namespace zq::bench {

struct TMode {
    const char* Name;
    TPlaybackSettings Settings;
};

// The design's sound, then each interpolation, then what zqplay plays by default.
inline const std::vector<TMode>& Modes() {
    static const std::vector<TMode> modes = {
        {"design", {}},
        {"linear", {TInterpolation::Linear, false, 100}},
        {"cubic", {TInterpolation::Cubic, false, 100}},
        {"sinc", {TInterpolation::Sinc, false, 100}},
        {"sinc+ramp", {TInterpolation::Sinc, true, 100}},
    };
    return modes;
}

// All modes, or the one called `name` (empty when there is none).
inline std::vector<TMode> ModesNamed(const std::string& name) {
    if (name.empty()) return Modes();
    std::vector<TMode> picked;
    for (const TMode& m : Modes())
        if (name == m.Name) picked.push_back(m);
    return picked;
}

inline std::vector<std::filesystem::path> CorpusOrArguments(const std::vector<std::filesystem::path>& given) {
    return given.empty() ? test::CorpusModules() : given;
}

// The file's bytes in a player stream, read in chunks as zqplay reads its
// input (the stream grows in place, so the file's bytes are touched once).
// False when the file cannot be read or is empty.
inline bool ReadInto(const std::filesystem::path& file, TDatenStream& stream) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return false;
    std::array<char, 65536> chunk;
    for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0;)
        stream.Write(chunk.data(), static_cast<int32_t>(got));
    std::fclose(in);
    stream.Seek(0);
    return stream.GetSize() > 0;
}

// Processor time of this process: other work on the machine does not count.
inline double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct TMeasure {
    double Seconds = -1;  // what the child measured; negative when it failed
    long PeakKb = 0;      // the child's peak resident size
};

// Runs `measure` in a child process and collects its figure and peak memory.
inline TMeasure InChild(const std::function<double()>& measure) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        close(fds[0]);
        const double t = measure();
        const ssize_t written = write(fds[1], &t, sizeof t);
        _exit(written == static_cast<ssize_t>(sizeof t) ? 0 : 1);
    }
    close(fds[1]);
    TMeasure r;
    double t = -1;
    if (read(fds[0], &t, sizeof t) == static_cast<ssize_t>(sizeof t)) r.Seconds = t;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) == child) r.PeakKb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.Seconds = -1;
    return r;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The results table both benchmarks print: one row per file with times
// faster than real time per column (each measured in a child process by
// `measure`, which returns processor seconds), the file's largest peak
// memory, then the medians and the largest peak over all files.
inline void PrintResultsTable(const std::vector<std::filesystem::path>& files, const std::vector<std::string>& columns,
                              int seconds, const std::function<TMeasure(const std::filesystem::path&, size_t)>& measure) {
    std::printf("%-44s", "file");
    for (const auto& c : columns) std::printf(" %10s", c.c_str());
    std::printf(" %9s\n", "peak KB");
    std::vector<std::vector<double>> speeds(columns.size());
    std::vector<double> peaks;
    for (const auto& file : files) {
        std::printf("%-44.44s", file.filename().string().c_str());
        long peak = 0;
        for (size_t c = 0; c < columns.size(); ++c) {
            const TMeasure r = measure(file, c);
            if (r.Seconds <= 0) {
                std::printf(" %10s", "failed");
                continue;
            }
            const double x = seconds / r.Seconds;
            speeds[c].push_back(x);
            peak = std::max(peak, r.PeakKb);
            std::printf(" %10.0f", x);
        }
        peaks.push_back(static_cast<double>(peak));
        std::printf(" %9ld\n", peak);
        std::fflush(stdout);
    }
    std::printf("%-44s", "median");
    for (const auto& s : speeds) std::printf(" %10.0f", Median(s));
    std::printf(" %9.0f\n", Median(peaks));
    std::printf("%-44s %10.0f KB\n", "largest peak", peaks.empty() ? 0.0 : *std::max_element(peaks.begin(), peaks.end()));
}

}  // namespace zq::bench
