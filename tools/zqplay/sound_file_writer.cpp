/*
 * Maps file extensions to output formats and sends interleaved samples to one of two back ends.
 * Open picks it: WAV sets UseWav and goes to the TWavWriter member, while the other formats load
 * libsndfile and keep its handle in File. Write and Close then follow UseWav or File, so Open must
 * succeed first, and only Close reports whether the file was finished.
 */
#include "tools/zqplay/sound_file_writer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "tools/zqplay/sndfile_library.h"

namespace zq::tool {

namespace {

int SubtypeOf(TSoundFormat format) {
    switch (format) {
        case TSoundFormat::Flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case TSoundFormat::Ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case TSoundFormat::Opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        // Open handles WAV before it asks for a subtype, so the 0 below never reaches libsndfile
        // from there.
        case TSoundFormat::Wav: break;  // written by TWavWriter
    }
    return 0;
}

}  // namespace

std::optional<TSoundFormat> SoundFormatOfExtension(std::string_view extension) {
    if (extension.starts_with('.')) extension.remove_prefix(1);
    for (const TSoundFormatName& n : SoundFormatNames) {
        const std::string_view known = n.Extension.substr(1);
        // The table's dot is skipped and one leading dot was dropped above, so ".FLAC" and "flac"
        // both compare as "flac". With both ends given, std::equal compares lengths too, so "fla"
        // does not match.
        if (std::equal(known.begin(), known.end(), extension.begin(), extension.end(),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            return n.Format;
    }
    return std::nullopt;
}

std::optional<TSoundFormat> SoundFormatOfPath(const std::string& path) {
    // Only the part from the last dot counts: "a.b.ogg" gives ".ogg", while a file named just
    // ".ogg" has no extension and gives nullopt.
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
    // 44100 is refused for Opus, while the other formats pass with no check of the rate here.
    return format != TSoundFormat::Opus || std::find(OpusRates.begin(), OpusRates.end(), rate) != OpusRates.end();
}

bool FormatTakesFloat(TSoundFormat format) { return format == TSoundFormat::Wav; }

TSoundFileWriter::~TSoundFileWriter() {
    // Only a file that was opened has its library loaded.
    std::string ignored;
    if (File) LoadSndfile(ignored)->Close(File);
}

// `asFloat` matters only to WAV; for libsndfile the Write overload that is called decides the
// sample type passed in.
bool TSoundFileWriter::Open(const std::string& path, TSoundFormat format, long rate, int channels, bool asFloat) {
    Channels = channels;
    if (format == TSoundFormat::Wav) {
        UseWav = true;
        if (Wav.Open(path, rate, channels, asFloat)) return true;
        LastError = Wav.Error();
        return false;
    }
    // LoadSndfile puts its own reason in LastError when it returns null.
    const TSndfile* sf = LoadSndfile(LastError);
    if (!sf) return false;
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = SubtypeOf(format);
    File = sf->Open(path.c_str(), SFM_WRITE, &info);
    if (!File) {
        // A failed open leaves no handle to ask, and sf_strerror takes null for that case.
        LastError = sf->StrError(nullptr);
        return false;
    }
    return true;
}

bool TSoundFileWriter::Check(long long written, size_t samples) {
    // libsndfile counts frames, but `samples` counts single values: 2048 samples in 2 channels
    // must come back as 1024.
    if (written == static_cast<long long>(samples / static_cast<size_t>(Channels))) return true;
    std::string ignored;
    LastError = LoadSndfile(ignored)->StrError(File);
    return false;
}

bool TSoundFileWriter::Write(std::span<const short> samples) {
    if (UseWav) {
        if (Wav.Write(samples)) return true;
        LastError = Wav.Error();
        return false;
    }
    if (!File) return false;
    std::string ignored;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(Channels));
    return Check(LoadSndfile(ignored)->WritefShort(File, samples.data(), frames), samples.size());
}

bool TSoundFileWriter::Write(std::span<const float> samples) {
    if (UseWav) {
        if (Wav.Write(samples)) return true;
        LastError = Wav.Error();
        return false;
    }
    if (!File) return false;
    std::string ignored;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(Channels));
    return Check(LoadSndfile(ignored)->WritefFloat(File, samples.data(), frames), samples.size());
}

bool TSoundFileWriter::Close() {
    if (UseWav) {
        // Cleared first, so a second Close falls through to the File test and returns false.
        UseWav = false;
        if (Wav.Close()) return true;
        LastError = Wav.Error();
        return false;
    }
    if (!File) return false;
    std::string ignored;
    const TSndfile* sf = LoadSndfile(ignored);
    const int status = sf->Close(File);
    // The handle is gone whatever the status, so the destructor must not close it again; the text
    // therefore comes from the status number.
    File = nullptr;
    if (status != 0) LastError = sf->ErrorNumber(status);
    return status == 0;
}

}  // namespace zq::tool
