// The output formats render knows, chosen by the file name's extension, and
// a writer that takes interleaved 16-bit or float frames: WAV by zqplay's
// own writer, the compressed types through libsndfile, loaded only for them.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/zqplay/wav_writer.h"

struct sf_private_tag;

namespace zq::tool {

enum class TSoundFormat { Wav, Flac, Ogg, Opus };

struct TSoundFormatName {
    TSoundFormat Format;
    std::string_view Extension;  // with the dot, lower case
};

inline constexpr std::array<TSoundFormatName, 4> SoundFormatNames = {{
    {TSoundFormat::Wav, ".wav"},
    {TSoundFormat::Flac, ".flac"},
    {TSoundFormat::Ogg, ".ogg"},
    {TSoundFormat::Opus, ".opus"},
}};

// The only rates an Opus stream can carry.
inline constexpr std::array<long, 5> OpusRates = {8000, 12000, 16000, 24000, 48000};
// The rate an Opus file is rendered at when no rate was asked for.
inline constexpr long OpusDefaultRate = 48000;

// The format of an extension (".flac" or "flac", any case).
std::optional<TSoundFormat> SoundFormatOfExtension(std::string_view extension);
// The format of a file name, by its extension.
std::optional<TSoundFormat> SoundFormatOfPath(const std::string& path);
std::string_view ExtensionOf(TSoundFormat format);
// ".wav, .flac, .ogg, .opus", for messages.
std::string KnownExtensions();
bool FormatTakesRate(TSoundFormat format, long rate);
// Only WAV stores float samples; FLAC stores integers, and the lossy
// encoders take the same samples whatever their type.
bool FormatTakesFloat(TSoundFormat format);

class TSoundFileWriter {
public:
    TSoundFileWriter() = default;
    TSoundFileWriter(const TSoundFileWriter&) = delete;
    TSoundFileWriter& operator=(const TSoundFileWriter&) = delete;
    ~TSoundFileWriter();

    // Starts the file at `path` (created or emptied). Float samples only
    // where the format takes them.
    bool Open(const std::string& path, TSoundFormat format, long rate, int channels, bool asFloat);
    // Interleaved frames; false when the file could not take them all.
    bool Write(std::span<const short> samples);
    bool Write(std::span<const float> samples);
    // Finishes the file (headers, the encoder's last pages).
    bool Close();
    // What went wrong, in the writer's words.
    std::string Error() const { return LastError; }

private:
    bool Check(long long written, size_t samples);
    TWavWriter Wav;
    bool UseWav = false;
    sf_private_tag* File = nullptr;
    int Channels = 0;
    std::string LastError;
};

}  // namespace zq::tool
