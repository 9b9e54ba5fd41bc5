// The zolquenttro program: the SDL window system, the one random generator
// shared by the starfield and the player, the player with its sound device,
// the scene and the shell that runs them.
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/shell.h"
#include "graph/framebuffer.h"
#include "platform/null_wave_out.h"
#include "platform/sdl_wave_out.h"
#include "platform/sdl_window.h"
#include "player/player.h"
#include "player/random.h"
#include "track/embedded_module.h"

namespace {

// SDL audio when the device opens; otherwise the device that is never there,
// and the intro runs silent.
class TIntroWaveOut final : public zq::IWaveOut {
public:
    bool Open(const zq::TWaveFormat& format) override {
        if (Sdl.Open(format)) {
            Active = &Sdl;
            return true;
        }
        Active = &Null;
        return Null.Open(format);
    }
    void Queue(int bufferIndex, const uint8_t* data, uint32_t bytes) override { Active->Queue(bufferIndex, data, bytes); }
    bool IsDone(int bufferIndex) override { return Active->IsDone(bufferIndex); }

private:
    zq::TSdlWaveOut Sdl;
    zq::TNullWaveOut Null;
    zq::IWaveOut* Active = &Null;
};

}  // namespace

int main() {
    using namespace zq;
    TSdlWindow platform;
    std::string error;
    if (!platform.Start(WindowClassName, error)) {
        std::fprintf(stderr, "zolquenttro: %s\n", error.c_str());
        return 1;
    }

    TLinkedResources resources;
    const std::span<const uint8_t> icon = FindIconResource(resources);
    platform.SetIcon(icon, IconWidth, IconHeight);

    TRandom random;
    auto player = std::make_unique<Player>(random);
    // Made after the player, so gone before it: the device reads the
    // player's buffers until it is closed.
    auto waveOut = std::make_unique<TIntroWaveOut>();
    auto frame = std::make_unique<TFrameBuffer>();
    TPlayerSceneAudio audio(*player, *waveOut);
    auto scene = std::make_unique<TScene>(*frame, random, resources, audio);
    TIntroClient client(*frame, *scene, std::span<const uint8_t>(EmbeddedModule, EmbeddedModule_size));

    TShell shell;
    const int32_t exitCode = RunIntro(shell, platform, client);
    if (exitCode == WindowFailedExitCode && !platform.LastError().empty())
        std::fprintf(stderr, "zolquenttro: cannot open the window (%s)\n", platform.LastError().c_str());
    return exitCode;
}
