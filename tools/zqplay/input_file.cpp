// Reading the input once and loading it through the library.
#include "tools/zqplay/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/zqplay/commands.h"
#include "tools/zqplay/terminal_text.h"

namespace zq::tool {

namespace {

constexpr size_t MaxBytes = static_cast<size_t>(ZQP_MAX_MODULE_BYTES);

std::string TooLargeReason() { return "larger than " + std::to_string(MaxBytes / (1024 * 1024)) + " MiB"; }

int CannotOpen(const std::string& path, int error) {
    std::fprintf(stderr, "zqplay: cannot open %s: %s\n", FileNameText(path).c_str(), std::strerror(error));
    return ExitFailure;
}

int TooLarge(const std::string& path) {
    std::fprintf(stderr, "zqplay: %s: too large to be a module (%s)\n", FileNameText(path).c_str(), TooLargeReason().c_str());
    return ExitFailure;
}

// Reads everything from the descriptor, up to one byte past the limit so
// that pipes (whose size nobody states) are refused as surely as large files.
// The bytes go straight into the vector, which starts at the size the file
// states plus one byte (to see the end) and grows only for pipes and files
// that grow meanwhile: a start-up spends most of its time on fresh pages.
int ReadAll(int fd, const std::string& path, size_t stated, std::vector<unsigned char>& bytes) {
    constexpr size_t PipeChunk = 65536;
    bytes.resize(std::min(stated, MaxBytes) + 1);
    size_t have = 0;
    for (;;) {
        if (have == bytes.size()) bytes.resize(std::min(have + PipeChunk, MaxBytes + 1));
        const ssize_t got = read(fd, bytes.data() + have, bytes.size() - have);
        if (got < 0) {
            if (errno == EINTR) continue;
            return CannotOpen(path, errno);
        }
        if (got == 0) break;
        have += static_cast<size_t>(got);
        if (have > MaxBytes) return TooLarge(path);
    }
    bytes.resize(have);
    return ExitOk;
}

// The descriptor as the library's stream: read, and for a plain file seek
// and tell, so that the library reads the bytes straight into its own copy.
struct TDescriptorStream {
    int Fd = -1;
    int Error = 0;  // the errno of a failed read
};

long ReadDescriptor(void* user, void* buffer, long bytes) {
    auto& s = *static_cast<TDescriptorStream*>(user);
    for (;;) {
        const ssize_t got = read(s.Fd, buffer, static_cast<size_t>(bytes));
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        s.Error = errno;
        return -1;
    }
}

int SeekDescriptor(void* user, long offset, int whence) {
    return lseek(static_cast<TDescriptorStream*>(user)->Fd, offset, whence) < 0 ? -1 : 0;
}

long TellDescriptor(void* user) { return static_cast<long>(lseek(static_cast<TDescriptorStream*>(user)->Fd, 0, SEEK_CUR)); }

int LoadOutcome(const std::string& path, int loaded) {
    if (loaded == ZQP_OK) return ExitOk;
    if (loaded == ZQP_ERROR_TOO_LARGE) return TooLarge(path);
    std::fprintf(stderr, "zqplay: %s: %s\n", FileNameText(path).c_str(),
                 loaded == ZQP_ERROR_DAMAGED ? "damaged or unsupported module" : zqplayer::ErrorMessage(loaded).data());
    return ExitFailure;
}

}  // namespace

int OpenModule(const std::string& path, TInputFile& input, zqplayer::Player& player, bool keepBytes) {
    input.Path = path;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return CannotOpen(path, errno);
    struct stat info {};
    int status = ExitOk;
    int loaded = ZQP_OK;
    if (fstat(fd, &info) != 0) {
        status = CannotOpen(path, errno);
    } else if (S_ISDIR(info.st_mode)) {
        status = CannotOpen(path, EISDIR);
    } else if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > MaxBytes) {
        status = TooLarge(path);
    } else if (!player.Valid()) {
        std::fprintf(stderr, "zqplay: %s: %s\n", FileNameText(path).c_str(), zqplayer::ErrorMessage(ZQP_ERROR_OUT_OF_MEMORY).data());
        status = ExitFailure;
    } else {
        input.Device = info.st_dev;
        input.Inode = info.st_ino;
        if (keepBytes) {
            status = ReadAll(fd, path, S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0, input.Bytes);
            if (status == ExitOk) loaded = player.Load(std::span<const unsigned char>(input.Bytes));
        } else {
            // Read once, by the library: a second copy of the file was a
            // visible part of a short render's start-up.
            TDescriptorStream stream{fd};
            const bool plain = S_ISREG(info.st_mode);
            loaded = zqp_load_callbacks(player.Handle(), ReadDescriptor, plain ? SeekDescriptor : nullptr,
                                        plain ? TellDescriptor : nullptr, &stream);
            if (loaded == ZQP_ERROR_CANNOT_READ) status = CannotOpen(path, stream.Error != 0 ? stream.Error : EIO);
        }
    }
    close(fd);
    if (status != ExitOk) return status;
    return LoadOutcome(path, loaded);
}

int CheckReadable(const std::string& path) {
    // stat and access, not open: opening a FIFO would wait for its writer,
    // and a later open must still find the data it sends.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return CannotOpen(path, errno);
    if (S_ISDIR(info.st_mode)) return CannotOpen(path, EISDIR);
    if (access(path.c_str(), R_OK) != 0) return CannotOpen(path, errno);
    return ExitOk;
}

bool IsSameFile(const TInputFile& input, const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && info.st_dev == input.Device && info.st_ino == input.Inode;
}

}  // namespace zq::tool
