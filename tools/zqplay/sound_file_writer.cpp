// Writing sound files through libsndfile.
#include "tools/zqplay/sound_file_writer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace zq::tool {

namespace {

int SubtypeOf(TSoundFormat format, bool asFloat) {
    switch (format) {
        case TSoundFormat::Wav: return SF_FORMAT_WAV | (asFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
        case TSoundFormat::Flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case TSoundFormat::Ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case TSoundFormat::Opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    }
    return 0;
}

}  // namespace

std::optional<TSoundFormat> SoundFormatOfExtension(std::string_view extension) {
    if (extension.starts_with('.')) extension.remove_prefix(1);
    for (const TSoundFormatName& n : SoundFormatNames) {
        const std::string_view known = n.Extension.substr(1);
        if (std::equal(known.begin(), known.end(), extension.begin(), extension.end(),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            return n.Format;
    }
    return std::nullopt;
}

std::optional<TSoundFormat> SoundFormatOfPath(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty()) return std::nullopt;
    return SoundFormatOfExtension(extension);
}

std::string_view ExtensionOf(TSoundFormat format) {
    for (const TSoundFormatName& n : SoundFormatNames)
        if (n.Format == format) return n.Extension;
    return {};
}

std::string KnownExtensions() {
    std::string list;
    for (const TSoundFormatName& n : SoundFormatNames) {
        if (!list.empty()) list += ", ";
        list += n.Extension;
    }
    return list;
}

bool FormatTakesRate(TSoundFormat format, long rate) {
    return format != TSoundFormat::Opus || std::find(OpusRates.begin(), OpusRates.end(), rate) != OpusRates.end();
}

bool FormatTakesFloat(TSoundFormat format) { return format == TSoundFormat::Wav; }

TSoundFileWriter::~TSoundFileWriter() {
    if (File) sf_close(File);
}

bool TSoundFileWriter::Open(const std::string& path, TSoundFormat format, long rate, int channels, bool asFloat) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = SubtypeOf(format, asFloat && FormatTakesFloat(format));
    File = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!File) {
        LastError = sf_strerror(nullptr);
        return false;
    }
    Channels = channels;
    // A float WAV's optional peak chunk would make the file depend on more
    // than its samples; plain headers keep renders comparable byte for byte.
    sf_command(File, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

bool TSoundFileWriter::Check(sf_count_t written, size_t samples) {
    if (written == static_cast<sf_count_t>(samples / static_cast<size_t>(Channels))) return true;
    LastError = sf_strerror(File);
    return false;
}

bool TSoundFileWriter::Write(std::span<const short> samples) {
    if (!File) return false;
    return Check(sf_writef_short(File, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<size_t>(Channels))),
                 samples.size());
}

bool TSoundFileWriter::Write(std::span<const float> samples) {
    if (!File) return false;
    return Check(sf_writef_float(File, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<size_t>(Channels))),
                 samples.size());
}

bool TSoundFileWriter::Close() {
    if (!File) return false;
    const int status = sf_close(File);
    File = nullptr;
    if (status != 0) LastError = sf_error_number(status);
    return status == 0;
}

}  // namespace zq::tool
