// The application shell: the start-up question, the display mode, the one
// window and its event loop. Every frame (and so every top-up of the audio)
// happens in the paint step, which the 25 ms timer drives. The shell is
// written against IWindowPlatform, so it runs the same on SDL and on a fake.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/scene.h"
#include "graph/framebuffer.h"
#include "platform/window.h"

namespace zq {

inline constexpr char FullscreenQuestion[] = "Do you like fullscreens?";
inline constexpr char FullscreenFailedText[] = "Unable to switch to fullscreen!";
inline constexpr char FullscreenFailedCaption[] = "Error";
inline constexpr char WindowTitle[] = "Zolquenttro";
inline constexpr char WindowClassName[] = "Lick me";
inline constexpr int32_t ClientWidth = 640;
inline constexpr int32_t ClientHeight = 400;
inline constexpr int32_t FullscreenBitsPerPixel = 32;
inline constexpr uint32_t FullscreenSettleMs = 1000;
// The exit code when no window could be made (no display, for one).
inline constexpr int32_t WindowFailedExitCode = 1;

// What the window's life calls into: creation, each paint, destruction.
class IShellClient {
public:
    virtual ~IShellClient() = default;
    // The window exists: set up the framebuffer on the platform's bitmap and the scene.
    virtual void OnCreate(IFramePresenter& presenter) = 0;
    // Draw one frame (topping up the audio) and present it into the bitmap.
    virtual void OnPaint(uint32_t elapsedMs) = 0;
    // The window is gone: release the bitmap.
    virtual void OnDestroy() = 0;
};

// The intro itself as the shell's client: framebuffer and scene.
class TIntroClient final : public IShellClient {
public:
    TIntroClient(TFrameBuffer& frame, TScene& scene, std::span<const uint8_t> module)
        : Frame(frame), Scene(scene), Module(module) {}
    void OnCreate(IFramePresenter& presenter) override;
    void OnPaint(uint32_t elapsedMs) override;
    void OnDestroy() override;

private:
    TFrameBuffer& Frame;
    TScene& Scene;
    std::span<const uint8_t> Module;
};

struct TShell {
    bool FullScreen = false;
    int32_t WindowWidth = 0;   // of the client area: the window manager adds its own frame
    int32_t WindowHeight = 0;
    std::array<uint8_t, 256> KeyState{};
    // An Esc press not yet seen by a paint: a tap released within one frame
    // would otherwise be lost, and with it the only way out of fullscreen.
    bool EscapePressed = false;
    uint32_t ElapsedMs = 0;
    uint32_t StartTick = 0;
};

// The whole program run: question, mode, window, loop, restore. Returns the
// exit code (the code of the quit message; 0 also when fullscreen is refused).
int32_t RunIntro(TShell& shell, IWindowPlatform& platform, IShellClient& client);

// The pieces of RunIntro, for the tests.
// Switches to 640 x 400 x 32 and hides the cursor; false (after the error box) when refused.
bool EnterFullscreen(TShell& shell, IWindowPlatform& platform);
void LeaveFullscreen(IWindowPlatform& platform);
// Posts one quit when Esc is down and clears the key, so one press quits once.
void CheckEscape(TShell& shell, IWindowPlatform& platform);
// Runs until the quit message arrives; returns its code.
int32_t RunMessageLoop(TShell& shell, IWindowPlatform& platform, IShellClient& client);
// Handles one event as the window procedure does.
void HandleWindowEvent(TShell& shell, IWindowPlatform& platform, IShellClient& client, const TWindowEvent& event);

}  // namespace zq
