// Shared by the benchmark programs: the corpus, the playback modes measured,
// processor time, a child process per measurement (so that its peak resident
// size is its own) and medians.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "player/settings.h"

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
    if (!given.empty()) return given;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(ZQ_CORPUS_DIR, ec)) {
        const auto ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".mod" || ext == ".s3m" || ext == ".xm" || ext == ".it"))
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline std::vector<char> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

}  // namespace zq::bench
