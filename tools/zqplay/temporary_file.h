// A render's file under a temporary name in the folder of its final name,
// renamed when complete: a failed or interrupted render leaves nothing
// behind, and an existing file is replaced only by a whole one. A device
// or FIFO named as the output is written in place: it cannot be renamed
// over, and what it takes is gone once sent.
#pragma once

#include <string>
#include <system_error>

namespace zq::tool {

// The output name that means standard output.
inline constexpr char StandardOutput[] = "-";

class TTemporaryFile {
public:
    TTemporaryFile() = default;
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    // Removes the file unless it was kept.
    ~TTemporaryFile();

    // Creates an empty file beside `output` (in the temporary folder for
    // standard output), or takes `output` itself when it is a device or
    // FIFO. On failure the reason is in `Error`.
    bool Create(const std::string& output);
    // Gives the file its final name, or copies it to standard output.
    bool Keep(const std::string& output);

    const std::string& Path() const { return Name; }
    std::error_code Error;

private:
    std::string Name;
    bool InPlace = false;
};

}  // namespace zq::tool
