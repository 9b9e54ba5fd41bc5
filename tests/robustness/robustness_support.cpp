// The corpus list, the load bench and the sanitizer death note.
#include "tests/robustness/robustness_support.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

#include "fuzz/play_briefly.h"
#include "player/formats/loaders.h"
#include "player/load_driver.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer through a predefined macro, Clang through __has_feature. The
// latter sits in a nested #if because a preprocessor that lacks it could not parse the call.
#define ZQ_HAS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQ_HAS_SANITIZER 1
#endif
#endif

#if defined(ZQ_HAS_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#endif

namespace zq::robustness {

namespace {

struct TFolder {
    std::string_view Name;
    uint8_t Type;
};
// Both the corpus scan and ExpectedModuleType read this table, so a format added here is scanned
// and typed together.
constexpr std::array<TFolder, 5> Folders = {{
    {"mod", mtMod}, {"s3m", mtS3m}, {"xm", mtXm}, {"it", mtIt}, {"vatm", mtVatm},
}};

// What is being loaded right now, for the death callback. Test-side only.
struct TCurrentCase {
    const uint8_t* Bytes = nullptr;
    size_t Size = 0;
    const std::string* Label = nullptr;
};
// Holds borrowed pointers, valid only while Load runs; a null Label means that no load is in
// progress.
TCurrentCase Current;

#if defined(ZQ_HAS_SANITIZER)
void ReportCurrentCase() {
    if (Current.Label == nullptr) return;
    std::string file = "robustness-crash-" + *Current.Label + ".bin";
    // Slashes and spaces become underscores so that the label stays one file name: "mod/a b" gives
    // robustness-crash-mod_a_b.bin.
    for (char& c : file)
        if (c == '/' || c == ' ') c = '_';
    std::fprintf(stderr, "\n*** sanitizer report while loading %s (%zu bytes); input saved as %s\n",
                 Current.Label->c_str(), Current.Size, file.c_str());
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        // An empty input still leaves a file, of zero bytes.
        if (Current.Size > 0) std::fwrite(Current.Bytes, 1, Current.Size, f);
        std::fclose(f);
    }
}
#endif

}  // namespace

const std::vector<TCorpusFile>& CorpusFiles() {
    // The folders are scanned once, on the first call; later calls return the same list, so the
    // reference stays valid.
    static const std::vector<TCorpusFile> files = [] {
        std::vector<TCorpusFile> found;
        const std::filesystem::path root = ZQ_CORPUS_DIR;
        for (const TFolder& folder : Folders) {
            std::error_code ec;
            const auto dir = root / std::string(folder.Name);
            if (!std::filesystem::is_directory(dir, ec)) continue;
            for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
                if (entry.is_regular_file()) found.push_back({std::string(folder.Name), entry.path()});
        }
        // Directory iteration has no specified order, so sorting by path keeps the order of the
        // test cases stable.
        std::sort(found.begin(), found.end(), [](const TCorpusFile& a, const TCorpusFile& b) { return a.Path < b.Path; });
        return found;
    }();
    return files;
}

// Writes `type` only when it returns true; a folder outside the table gives false.
bool ExpectedModuleType(const TCorpusFile& file, uint8_t& type) {
    // tecnoballz ships this song as an XM file named .mod; the signature decides.
    if (file.Path.filename() == "tecnoballz-data--area1-game2.mod") {
        type = mtXm;
        return true;
    }
    for (const TFolder& f : Folders)
        if (file.Folder == f.Name) {
            type = f.Type;
            return true;
        }
    return false;
}

void PrintTo(const TCorpusFile& file, std::ostream* os) { *os << file.Folder << "/" << file.Path.filename().string(); }

// A file that cannot be opened gives an empty vector, not an exception, so callers that need
// content must check.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string CaseName(const TCorpusFile& file) {
    std::string name = file.Folder + "_" + file.Path.stem().string();
    // gtest accepts only such characters in parameterized test names and needs them unique. The
    // cast matters because isalnum is undefined for negative char values.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

std::string Fingerprint(const Player& p) {
    // Load has already played part of the song, so the globals come from StartState and not from
    // PlayState, which moves on with the ticks.
    const TPlayState& g = p.StartState;
    std::string out = "type " + std::to_string(p.ModuleType) + " ch " + std::to_string(g.ChannelCount) + " ord " +
                      std::to_string(g.OrderCount) + " spd " + std::to_string(g.Speed) + " tmp " +
                      std::to_string(g.Tempo) + " gv " + std::to_string(g.GlobalVolume) + " mv " +
                      std::to_string(g.MixingVolume) + " smp " + std::to_string(g.SampleCount) + " lin " +
                      std::to_string(p.Song.LinearSlides) + " title '" + p.Song.SongTitle + "'\norders";
    for (const uint8_t o : p.Song.OrderList) out += " " + std::to_string(o);
    out += "\npatterns";
    for (int pat = 0; pat < MaxPatterns; ++pat)
        if (p.Song.PatternPresent(pat)) out += " " + std::to_string(pat) + ":" + std::to_string(p.Song.PatternRows[static_cast<size_t>(pat)]);
    for (size_t i = 0; i < p.Song.SampleTable.size(); ++i) {
        const TSample& s = p.Song.SampleTable[i];
        // An empty slot that has a name is still listed, since some modules keep text there.
        if (s.Length == 0 && s.SampleName.empty()) continue;
        uint32_t sum = 0;
        // The sum depends on order and wraps at 32 bits: frames 1, 2 give 1 * 31 + 2 = 33, while
        // 2, 1 give 63.
        for (uint32_t f = 0; f < s.Length; ++f) sum = sum * 31u + s.SampleData[f];
        out += "\nsample " + std::to_string(i) + " len " + std::to_string(s.Length) + " loop " +
               std::to_string(s.LoopStart) + ".." + std::to_string(s.LoopEnd) + " kind " + std::to_string(s.LoopType) +
               " vol " + std::to_string(s.DefaultVolume) + " sum " + std::to_string(sum) + " '" + s.SampleName + "'";
    }
    for (size_t i = 0; i < p.Song.InstrumentTable.size(); ++i) {
        const TInstrument& ins = p.Song.InstrumentTable[i];
        if (!ins.Present) continue;
        out += "\ninstrument " + std::to_string(i) + " vol points " + std::to_string(ins.VolPointCount) + " fade " +
               std::to_string(ins.FadeOut) + " '" + ins.InstrumentName + "'";
    }
    return out;
}

// Random is declared before P, so it already exists when the Player is built from it.
TLoadBench::TLoadBench() : P(std::make_unique<Player>(Random)) {
#if defined(ZQ_HAS_SANITIZER)
    __sanitizer_set_death_callback(ReportCurrentCase);
#endif
}

bool TLoadBench::Load(const uint8_t* bytes, size_t n, const std::string& label) {
    // Set before any parsing, so that a report during loading or playing finds its input.
    Current = {bytes, n, &label};
    Stream.Clear();
    // The size is narrowed to int32_t, so an input must stay below 2 GB.
    if (n > 0) Stream.Write(bytes, static_cast<int32_t>(n));
    Stream.Seek(0);
    DetectFormat(Stream);
    const bool ok = LoadSong(*P, Stream, true, 255);
    if (ok) PlayBriefly(*P);
    // Cleared only after playing; the caller's bytes and label may be gone once this returns.
    Current = {};
    return ok;
}

}  // namespace zq::robustness
