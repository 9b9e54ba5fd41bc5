// Temporary render files.
#include "tools/zqplay/temporary_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace zq::tool {

namespace {

// Must be called before another library call can change errno.
std::error_code LastSystemError() { return std::error_code(errno, std::generic_category()); }

bool CopyToStandardOutput(const std::string& path, std::error_code& error) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        error = LastSystemError();
        return false;
    }
    std::array<char, 65536> chunk{};
    bool ok = true;
    for (size_t got; ok && (got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0;)
        ok = std::fwrite(chunk.data(), 1, got, stdout) == got;
    // fread returns 0 both at the end and on a read error; only ferror tells them apart.
    ok = ok && !std::ferror(in);
    std::fclose(in);
    // The flush stands first so that it runs even after a failure. A full disk or closed pipe may
    // show only here, when buffered bytes go out.
    ok = std::fflush(stdout) == 0 && ok;
    if (!ok) error = LastSystemError();
    return ok;
}

// umask can only be read by setting it, so it is read once: renders on
// several threads must never see the zero set in between.
mode_t ProcessUmask() {
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

}  // namespace

TTemporaryFile::~TTemporaryFile() {
    if (!Name.empty() && !InPlace) unlink(Name.c_str());
}

bool TTemporaryFile::Create(const std::string& output) {
    struct stat info {};
    // A missing path, a regular file or a directory goes on to the temporary file; something like
    // /dev/null is used directly.
    if (output != StandardOutput && stat(output.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        Name = output;
        InPlace = true;
        return true;
    }
    std::filesystem::path dir;
    if (output == StandardOutput) {
        dir = std::filesystem::temp_directory_path(Error);
        if (Error) return false;
    } else {
        // A bare "song.wav" has an empty parent, which makes the pattern relative to the current
        // directory. Staying in the output's folder lets Keep use rename, which cannot cross file
        // systems.
        dir = std::filesystem::path(output).parent_path();
    }
    const std::string pattern = (dir / ".zqplay-render-XXXXXX").string();
    // mkstemp overwrites the X's in its argument, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        Error = LastSystemError();
        return false;
    }
    // Set before the permissions are changed, so the destructor removes the file if that step
    // fails. With a umask of 022 the mode becomes 0644.
    Name = name.data();
    // mkstemp keeps the file private; the finished file gets the
    // permissions any newly written file would.
    const bool ok = fchmod(fd, static_cast<mode_t>(0666) & ~ProcessUmask()) == 0;
    if (!ok) Error = LastSystemError();
    close(fd);
    return ok;
}

bool TTemporaryFile::Keep(const std::string& output) {
    // Name stays set, so the destructor still deletes the temporary copy. The writer must have
    // closed the file by now, or buffered samples would be missing.
    if (output == StandardOutput) return CopyToStandardOutput(Name, Error);
    if (InPlace) return true;
    if (rename(Name.c_str(), output.c_str()) != 0) {
        Error = LastSystemError();
        return false;
    }
    // An empty Name tells the destructor there is nothing to remove; Path is empty from here on.
    Name.clear();
    return true;
}

}  // namespace zq::tool
