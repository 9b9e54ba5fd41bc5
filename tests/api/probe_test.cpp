// Telling a file's format from its first bytes, and loading through a
// game's own read functions (a module inside a pack file).
#include <gtest/gtest.h>
#include <zqplayer/zqplayer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace probe_test {

// A file that cannot be opened gives an empty vector, not an error, so callers check that the path
// exists first.
std::vector<unsigned char> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::filesystem::path Corpus = ZQ_CORPUS_DIR;

TEST(Probe, TellsEachFormatFromItsFirstBytesAndRefusesJunk) {
    struct Case {
        const char* file;
        int format;
    };
    const Case cases[] = {{"mod/madbomber-data--gluppobe.mod", ZQP_FORMAT_MOD},
                          {"s3m/gl-117-data--dark.s3m", ZQP_FORMAT_S3M},
                          {"xm/heroes-sound-tracks--endscroll.xm", ZQP_FORMAT_XM},
                          {"it/pingus-data--pingus-5.it", ZQP_FORMAT_IT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // GTEST_SKIP returns from the test body, so the first missing file also ends the checks
        // after the loop.
        if (!std::filesystem::exists(Corpus / c.file)) GTEST_SKIP() << "no corpus";
        const auto bytes = ReadFile(Corpus / c.file);
        EXPECT_EQ(zqp_probe(bytes.data(), bytes.size()), c.format);
        // The first 4 KB are all it needs.
        EXPECT_EQ(zqp_probe(bytes.data(), std::min<size_t>(bytes.size(), 4096)), c.format);
    }
    const std::string text = "This is a text file, not a module at all.";
    EXPECT_EQ(zqp_probe(text.data(), text.size()), ZQP_ERROR_NOT_A_MODULE);
    const std::vector<unsigned char> zeros(20000, 0);
    EXPECT_EQ(zqp_probe(zeros.data(), zeros.size()), ZQP_ERROR_NOT_A_MODULE);
    EXPECT_EQ(zqp_probe("IMPM", 4), ZQP_FORMAT_IT);  // a signature, though a load would refuse it
    // No bytes at all is valid input that is simply no module; a null pointer with a length of 10
    // is a bad argument.
    EXPECT_EQ(zqp_probe(nullptr, 0), ZQP_ERROR_NOT_A_MODULE);
    EXPECT_EQ(zqp_probe(nullptr, 10), ZQP_ERROR_INVALID_ARGUMENT);
}

// A pack file: some bytes of other data, the module, more data after it
// that the read function stops short of.
struct TPack {
    // Start, End and Position are offsets into Bytes, with Start <= Position <= End. The loader
    // must see only the range from Start up to End; PackSeek and PackTell translate between that
    // view and these offsets.
    std::vector<unsigned char> Bytes;
    long Start = 0;
    long End = 0;
    long Position = 0;
    bool FailReads = false;
};

// Returns the number of bytes copied, 0 once Position has reached End, and -1 for a failed read.
// With 2000 bytes left, three large requests give 777, 777 and 446.
long PackRead(void* user, void* buffer, long bytes) {
    auto& pack = *static_cast<TPack*>(user);
    if (pack.FailReads) return -1;
    // Small, uneven pieces: a loader must not take a short read for the end.
    const long n = std::min({bytes, pack.End - pack.Position, 777L});
    std::memcpy(buffer, pack.Bytes.data() + pack.Position, static_cast<size_t>(n));
    pack.Position += n;
    return n;
}

// Offsets from the loader are relative to the module, so SEEK_SET starts at Start: with Start
// 1000, a seek to 0 sets Position to 1000. End itself is allowed, being where a seek to the end
// lands. A refused seek leaves Position as it was.
int PackSeek(void* user, long offset, int whence) {
    auto& pack = *static_cast<TPack*>(user);
    const long base = whence == SEEK_SET ? pack.Start : whence == SEEK_CUR ? pack.Position : pack.End;
    if (base + offset < pack.Start || base + offset > pack.End) return -1;
    pack.Position = base + offset;
    return 0;
}

// After a seek to the end this gives End - Start, the size of the module and not of the whole
// pack.
long PackTell(void* user) {
    const auto& pack = *static_cast<TPack*>(user);
    return pack.Position - pack.Start;
}

// Renders up to 20000 stereo frames and trims the vector to what was returned. An error code is
// negative and becomes an empty vector, so it can never be used as a size.
std::vector<short> RenderSome(zqp_player* p) {
    std::vector<short> out(2 * 20000);
    out.resize(static_cast<size_t>(std::max(zqp_render_s16(p, out.data(), 20000), 0L)) * 2);
    return out;
}

TEST(LoadCallbacks, AModuleInsideAPackFileLoadsAsFromMemory) {
    const auto path = Corpus / "xm" / "heroes-sound-tracks--endscroll.xm";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    const auto module = ReadFile(path);
    TPack pack;
    // The filler on both sides is not zero, so a load that starts too early or runs too far takes
    // in foreign bytes.
    pack.Bytes.assign(1000, 0xEE);
    pack.Start = 1000;
    pack.Bytes.insert(pack.Bytes.end(), module.begin(), module.end());
    pack.End = static_cast<long>(pack.Bytes.size());
    pack.Bytes.insert(pack.Bytes.end(), 500, 0xDD);

    zqp_player* memory = zqp_create();
    ASSERT_EQ(zqp_load_memory(memory, module.data(), module.size()), ZQP_OK);
    const std::vector<short> expected = RenderSome(memory);
    zqp_destroy(memory);

    // Without seek and tell the loader cannot learn the size beforehand and has to read until a
    // read returns 0; both ways must give the same sound.
    for (const bool withSeek : {true, false}) {
        SCOPED_TRACE(withSeek);
        // The load before left Position at End, so it has to be put back or the next load would
        // find no data.
        pack.Position = pack.Start;
        zqp_player* p = zqp_create();
        ASSERT_EQ(zqp_load_callbacks(p, PackRead, withSeek ? PackSeek : nullptr, withSeek ? PackTell : nullptr, &pack),
                  ZQP_OK);
        EXPECT_EQ(pack.Position, pack.End);
        EXPECT_TRUE(RenderSome(p) == expected);
        zqp_destroy(p);
    }

    zqp_player* p = zqp_create();
    pack.Position = pack.Start;
    pack.FailReads = true;
    EXPECT_EQ(zqp_load_callbacks(p, PackRead, PackSeek, PackTell, &pack), ZQP_ERROR_CANNOT_READ);
    EXPECT_EQ(zqp_has_song(p), 0);
    EXPECT_EQ(zqp_load_callbacks(p, nullptr, nullptr, nullptr, &pack), ZQP_ERROR_INVALID_ARGUMENT);
    // Seek and tell go together: both or neither. One without the other is refused, as is a
    // missing read function.
    EXPECT_EQ(zqp_load_callbacks(p, PackRead, PackSeek, nullptr, &pack), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_load_callbacks(nullptr, PackRead, nullptr, nullptr, &pack), ZQP_ERROR_INVALID_ARGUMENT);
    zqp_destroy(p);
}

TEST(LoadCallbacks, TooLargeIsRefusedBeforeReading) {
    TPack pack;
    pack.Start = 0;
    pack.End = ZQP_MAX_MODULE_BYTES + 1L;  // never read: the bytes do not exist
    pack.FailReads = true;                 // a read would fail the test's expectation below
    zqp_player* p = zqp_create();
    // The size alone must decide. A read would return -1 and turn the result into
    // ZQP_ERROR_CANNOT_READ.
    EXPECT_EQ(zqp_load_callbacks(p, PackRead, PackSeek, PackTell, &pack), ZQP_ERROR_TOO_LARGE);
    zqp_destroy(p);
}

TEST(LoadCallbacks, StreamsAreReadWholeWhateverSizeTheyState) {
    const auto path = Corpus / "xm" / "heroes-sound-tracks--endscroll.xm";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    const auto module = ReadFile(path);
    zqp_player* memory = zqp_create();
    ASSERT_EQ(zqp_load_memory(memory, module.data(), module.size()), ZQP_OK);
    const std::vector<short> expected = RenderSome(memory);
    zqp_destroy(memory);

    // The size a stream states is where its reading starts, not where it
    // ends: a stream that grows while it is read is read to its end.
    struct TGrowing {
        // Pack.Start stays 0, so Position needs no translation here. Stated is used only as the
        // base for a seek to the end, while PackRead still stops at the true Pack.End.
        TPack Pack;
        long Stated = 0;
    };
    const auto read = [](void* user, void* buffer, long bytes) { return PackRead(&static_cast<TGrowing*>(user)->Pack, buffer, bytes); };
    const auto seek = [](void* user, long offset, int whence) {
        auto& g = *static_cast<TGrowing*>(user);
        const long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? g.Pack.Position : g.Stated;
        g.Pack.Position = base + offset;
        return 0;
    };
    const auto tell = [](void* user) { return static_cast<TGrowing*>(user)->Pack.Position; };
    // The stated sizes are all below the true one: nothing, one byte, a part of the file, and one
    // byte less than the whole. Each load must still end with the complete module.
    for (const long stated : {0L, 1L, 70000L, static_cast<long>(module.size()) - 1}) {
        SCOPED_TRACE(stated);
        TGrowing g;
        g.Pack.Bytes = module;
        g.Pack.End = static_cast<long>(module.size());
        g.Stated = stated;
        zqp_player* p = zqp_create();
        ASSERT_EQ(zqp_load_callbacks(p, read, seek, tell, &g), ZQP_OK);
        EXPECT_TRUE(RenderSome(p) == expected);
        zqp_destroy(p);
    }
}

TEST(LoadCallbacks, AStreamOfNoStatedSizeIsRefusedPastTheLimitAndAReadTooLongIsAnError) {
    long given = 0;
    // Never reports an end: it fills each request with zeros and adds its size to the caller's
    // counter, so the test can see how much was taken.
    const auto endless = [](void* user, void* buffer, long bytes) {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        *static_cast<long*>(user) += bytes;
        return bytes;
    };
    zqp_player* p = zqp_create();
    EXPECT_EQ(zqp_load_callbacks(p, endless, nullptr, nullptr, &given), ZQP_ERROR_TOO_LARGE);
    // The one byte more is what tells a stream of exactly the permitted size from one that exceeds
    // it.
    EXPECT_EQ(given, ZQP_MAX_MODULE_BYTES + 1L) << "reading stops one byte past the limit";
    // Claims one byte more than was asked for. Believing such a count would put the loader's
    // position past the data it holds.
    const auto tooLong = [](void*, void*, long bytes) { return bytes + 1; };
    EXPECT_EQ(zqp_load_callbacks(p, tooLong, nullptr, nullptr, nullptr), ZQP_ERROR_CANNOT_READ);
    EXPECT_EQ(zqp_has_song(p), 0);
    zqp_destroy(p);
}

}  // namespace probe_test
