// The window system on SDL2: message boxes, the display mode, the cursor, the
// one window with its renderer and the streaming texture the framebuffer is
// presented into, the 25 ms timer and the key events. Everything runs on the
// calling thread; the timer is a deadline slept towards between looks at the
// event queue.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/window.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace zq {

// Set to "yes" or "no", this answers the start-up question without showing
// the box (for scripted runs and the tests); unset, the box appears.
inline constexpr char AnswerEnvironmentVariable[] = "ZOLQUENTTRO_ANSWER";

class TSdlWindow final : public IWindowPlatform, private IFramePresenter {
public:
    TSdlWindow() = default;
    TSdlWindow(const TSdlWindow&) = delete;
    TSdlWindow& operator=(const TSdlWindow&) = delete;
    ~TSdlWindow() override;

    // Starts SDL's video with the window class set; false (with one line
    // saying why in `error`) when there is no display to talk to.
    bool Start(const char* className, std::string& error);
    // The window icon: 32 x 32 pixels of red, green, blue, alpha, top row
    // first. An empty span leaves the window without one.
    void SetIcon(std::span<const uint8_t> rgba, int32_t width, int32_t height);

    bool AskYesNo(std::string_view text, std::string_view caption) override;
    void ShowError(std::string_view text, std::string_view caption) override;
    bool SwitchDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel) override;
    void RestoreDisplayMode() override;
    void ShowCursor(bool visible) override;
    uint32_t TickCount() override;
    bool CreateMainWindow(const TWindowRequest& request) override;
    IFramePresenter& FramePresenter() override { return *this; }
    void PaintFrame() override;
    TWindowEvent WaitEvent() override;
    void PostQuit(int32_t code) override;

    // The error SDL gave for the last failed window operation.
    const std::string& LastError() const { return Error; }

private:
    void CreateFrameSurface(int32_t width, int32_t height) override;
    void CopyFrame(const uint8_t* pixels, int32_t pitch) override;
    void DestroyFrameSurface() override;

    void DestroyWindow();
    // Turns one SDL event into a window event; false for those the shell ignores.
    bool Translate(const void* sdlEvent, TWindowEvent& out);
    // The window is gone (closed, or destroyed by someone else): report it once.
    bool ReportClose(TWindowEvent& out);
    // Remembers the window's X connection and id, on X11.
    void WatchNativeWindow();

    bool VideoStarted = false;
    SDL_Window* Window = nullptr;
    SDL_Renderer* Renderer = nullptr;
    SDL_Texture* Texture = nullptr;
    int32_t TextureWidth = 0;
    int32_t TextureHeight = 0;
    // The client size asked for: the shape the picture keeps on any screen.
    int32_t PictureWidth = 0;
    int32_t PictureHeight = 0;

    // The display runs in the switched mode (with Window fullscreen in it).
    bool ModeActive = false;
    // The display has no mode of the asked size: the window covers the
    // desktop instead and the picture is scaled to fit it.
    bool DesktopFullscreen = false;

    // On X11: the window's connection (an Xlib Display) and window id.
    void* NativeDisplay = nullptr;
    uint64_t NativeWindow = 0;

    std::span<const uint8_t> Icon;
    int32_t IconWidth = 0;
    int32_t IconHeight = 0;

    bool TimerRunning = false;
    uint64_t NextTimerTick = 0;
    uint32_t QuitEventType = 0;  // registered with SDL for PostQuit
    bool Closed = false;         // the close has been reported once
    bool WindowGone = false;     // destroyed by someone else, not by SDL
    std::string Error;
};

}  // namespace zq
