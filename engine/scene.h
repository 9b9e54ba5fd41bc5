// The intro scene: the logo, the grey line and the gradient strip drawn once,
// and per frame the dark box, the parallax starfield, the centred text lines,
// the credits scroller, the wavy address line and the opening curtain, after
// which the audio is topped up once. The scene owns no platform: it draws into
// a framebuffer, reads its pictures through IResourceLookup and drives the
// music through ISceneAudio, so a test can run it frame by frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/resources.h"
#include "graph/framebuffer.h"
#include "player/random.h"

namespace zq {

class TDatenStream;
class IWaveOut;
struct Player;

inline constexpr int32_t LogoWidth = 314;
inline constexpr int32_t LogoHeight = 73;
inline constexpr int32_t LogoPaletteBytes = 256 * 3;
inline constexpr size_t LogoResourceBytes = LogoPaletteBytes + LogoWidth * LogoHeight;  // 23,690

inline constexpr int32_t GlyphCount = 224;  // character codes 32..255
inline constexpr int32_t GlyphWidth = 6;
inline constexpr int32_t GlyphHeight = 8;
inline constexpr size_t FontResourceBytes = GlyphCount * GlyphWidth * GlyphHeight;  // 10,752

inline constexpr int32_t StarCount = 500;
inline constexpr int32_t ScrollStartX = 420;  // 100 pixels right of the screen
inline constexpr int32_t ScrollRestartX = 320;
inline constexpr uint8_t WipeFrames = 100;

// The scene's music: started once from the module bytes, topped up every frame.
class ISceneAudio {
public:
    virtual ~ISceneAudio() = default;
    // Starts the music from the stream; the stream may be destroyed afterwards.
    virtual void OpenMusic(TDatenStream& stream) = 0;
    // Tops up the audio buffers once.
    virtual void Pump() = 0;
};

// The real thing: OpenPlayer at 44,100 Hz, 16-bit stereo, and PumpAudio.
class TPlayerSceneAudio final : public ISceneAudio {
public:
    TPlayerSceneAudio(Player& player, IWaveOut& device) : ThePlayer(player), Device(device) {}
    void OpenMusic(TDatenStream& stream) override;
    void Pump() override;

private:
    Player& ThePlayer;
    IWaveOut& Device;
};

struct TStar {
    int32_t X = 0;
    int32_t Y = 0;  // 0: not placed yet
    int32_t Layer = 0;
};

struct TScene {
    TScene(TFrameBuffer& frame, TRandom& random, const IResourceLookup& resources, ISceneAudio& audio)
        : Frame(frame), Random(random), Resources(resources), Audio(audio) {}

    TFrameBuffer& Frame;
    TRandom& Random;  // the program's one generator, shared with the player
    const IResourceLookup& Resources;
    ISceneAudio& Audio;

    std::array<uint8_t, LogoPaletteBytes> LogoPalette{};
    std::array<std::array<uint8_t, LogoWidth>, LogoHeight> LogoPixels{};
    std::array<std::array<std::array<bool, GlyphHeight>, GlyphWidth>, GlyphCount> FontGlyphs{};
    std::array<TStar, StarCount> Stars{};
    int32_t ScrollX = 0;
    uint8_t WipeStep = 0;
};

// One-time set-up: reads the logo and the font, starts the music from the
// module bytes and draws the static parts. Returns false when a resource was
// missing or short; the missing bytes then read as zero (blank picture/font).
bool SetupScene(TScene& scene, std::span<const uint8_t> module);

// One frame: redraws rows 73..187 and tops up the audio. `elapsedMs` drives
// the colour cycle and the wave of the address line.
void DrawScene(TScene& scene, uint32_t elapsedMs);

// Text in the scene's font; a code below 32 keeps its cell empty.
void WriteText(TScene& scene, int32_t x, int32_t y, std::string_view text, uint32_t colour);
// The same through PutPixelEdge: faded in at the left edge, ramped up at the right.
void WriteTextFaded(TScene& scene, int32_t x, int32_t y, std::string_view text, uint32_t colour);
// Text centred on the 320-pixel width.
void WriteCentred(TScene& scene, uint8_t y, std::string_view text, uint32_t colour);

// A pixel that blends into the old one over x 0..9 and climbs 5 rows per pixel
// over x 311..319.
void PutPixelEdge(TFrameBuffer& frame, int32_t x, int32_t y, uint32_t colour);

}  // namespace zq
