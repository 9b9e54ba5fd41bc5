// Renders the first seconds of every corpus file (or of the files named on
// the command line) with the fast mixer and with the frame-by-frame oracle,
// and prints how many times faster than real time each ran, their ratio and
// the peak memory of the process that did it.
//
//   mix_bench [--seconds S] [FILE...]
//
// Each render runs in a child process of its own so that its peak resident
// size (getrusage) is its own. Timings are processor time of mixing only
// (with the ticks it drives), not loading, so a busy machine skews them less.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "player/audio_output.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/stream.h"
#include "tests/support/fake_wave_out.h"
#include "tests/support/reference_mixer.h"

namespace {

using namespace zq;

struct TResult {
    double Seconds = 0;  // time spent mixing; negative when the child failed
    long PeakKb = 0;
};

// Processor time of this process: other work on the machine does not count.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Child side: load, render, report the mixing time through the pipe.
double RenderInChild(const std::filesystem::path& file, bool oracle, int seconds) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return -1;
    TDatenStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    TRandom random;
    auto player = std::make_unique<Player>(random);
    test::TFakeWaveOut device;
    OpenPlayer(*player, DefaultMixRate, true, true, stream, device);

    const int buffers = static_cast<int>(static_cast<int64_t>(seconds) * DefaultMixRate * 4 / MixBufferBytes);
    std::vector<uint8_t> out(MixBufferBytes);
    uint64_t checksum = 0;
    const double start = CpuSeconds();
    for (int i = 0; i < buffers; ++i) {
        if (oracle)
            test::ReferenceMixBuffer(*player, out.data());
        else
            MixBuffer(*player, out.data());
        checksum += out[static_cast<size_t>(i) % out.size()];
    }
    const double elapsed = CpuSeconds() - start;
    if (checksum == 1) std::fputc(' ', stderr);  // keeps the output alive for the optimiser
    return elapsed;
}

TResult Render(const std::filesystem::path& file, bool oracle, int seconds) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, 0};
    const pid_t child = fork();
    if (child < 0) return {-1, 0};
    if (child == 0) {
        close(fds[0]);
        const double t = RenderInChild(file, oracle, seconds);
        const ssize_t written = write(fds[1], &t, sizeof t);
        _exit(written == static_cast<ssize_t>(sizeof t) ? 0 : 1);
    }
    close(fds[1]);
    TResult r{-1, 0};
    double t = -1;
    if (read(fds[0], &t, sizeof t) == static_cast<ssize_t>(sizeof t)) r.Seconds = t;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) == child) r.PeakKb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.Seconds = -1;
    return r;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else
            files.emplace_back(argv[i]);
    }
    if (files.empty()) {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(ZQ_CORPUS_DIR, ec)) {
            const auto ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".mod" || ext == ".s3m" || ext == ".xm" || ext == ".it"))
                files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
    }
    if (files.empty()) {
        std::fprintf(stderr, "mix_bench: no module files\n");
        return 2;
    }

    std::printf("%d s of each file, 44,100 Hz 16-bit stereo; x = times faster than real time\n", seconds);
    std::printf("%-50s %10s %10s %8s %10s %10s\n", "file", "fast x", "oracle x", "ratio", "fast KB", "oracle KB");
    std::vector<double> fastX, oracleX, ratios, fastKb, oracleKb;
    for (const auto& file : files) {
        const TResult fast = Render(file, false, seconds);
        const TResult slow = Render(file, true, seconds);
        if (fast.Seconds <= 0 || slow.Seconds <= 0) {
            std::printf("%-50s failed\n", file.filename().string().c_str());
            continue;
        }
        const double fx = seconds / fast.Seconds;
        const double ox = seconds / slow.Seconds;
        std::printf("%-50s %10.0f %10.0f %8.1f %10ld %10ld\n", file.filename().string().c_str(), fx, ox, fx / ox,
                    fast.PeakKb, slow.PeakKb);
        std::fflush(stdout);
        fastX.push_back(fx);
        oracleX.push_back(ox);
        ratios.push_back(fx / ox);
        fastKb.push_back(static_cast<double>(fast.PeakKb));
        oracleKb.push_back(static_cast<double>(slow.PeakKb));
    }
    std::printf("%-50s %10.0f %10.0f %8.1f %10.0f %10.0f\n", "median", Median(fastX), Median(oracleX), Median(ratios),
                Median(fastKb), Median(oracleKb));
    return 0;
}
