// The window system as the intro's shell sees it: a yes/no question and an
// error box, a display-mode switch with its restore, the cursor, one window
// with a title and a class, a 25 ms timer, key events, a paint step that
// stretches the 320 x 200 picture over the client area, and a quit message.
// The SDL2 implementation lives in sdl_window.*; the shell's tests use a fake.
#pragma once

#include <cstdint>
#include <string_view>

#include "graph/framebuffer.h"

namespace zq {

inline constexpr uint32_t ShellTimerMs = 25;

// Virtual-key codes the shell knows by name.
inline constexpr uint8_t VkEscape = 27;

struct TWindowRequest {
    std::string_view Title;
    std::string_view ClassName;
    int32_t Width = 0;   // of the client area
    int32_t Height = 0;
    // Fullscreen: borderless at the origin, in the switched display mode.
    // Windowed: with a caption, centred, not resizable. Both kept on top.
    bool FullScreen = false;
};

enum class TWindowEventKind : uint8_t {
    Timer,    // the 25 ms timer fired
    Paint,    // the system asks for the client area to be drawn (uncovered, exposed)
    KeyDown,  // Key holds the virtual-key code
    KeyUp,
    Close,    // the user closed the window; the window is gone afterwards
    Quit,     // a posted quit message; Code is its exit code
};

struct TWindowEvent {
    TWindowEventKind Kind = TWindowEventKind::Timer;
    uint8_t Key = 0;
    int32_t Code = 0;
};

class IWindowPlatform {
public:
    virtual ~IWindowPlatform() = default;

    // True for Yes. The question box has a Yes (default) and a No button.
    virtual bool AskYesNo(std::string_view text, std::string_view caption) = 0;
    virtual void ShowError(std::string_view text, std::string_view caption) = 0;

    // Switches the display to width x height x bits for the program's
    // lifetime; false when the display refuses the mode.
    virtual bool SwitchDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel) = 0;
    virtual void RestoreDisplayMode() = 0;
    virtual void ShowCursor(bool visible) = 0;

    // Milliseconds from an arbitrary start; wraps like any 32-bit tick count.
    virtual uint32_t TickCount() = 0;

    // Creates the one window and starts its 25 ms timer.
    virtual bool CreateMainWindow(const TWindowRequest& request) = 0;
    // The bitmap the framebuffer is presented into; valid once the window exists.
    virtual IFramePresenter& FramePresenter() = 0;
    // Stretches the last presented picture over the whole client area.
    virtual void PaintFrame() = 0;

    // Waits for the next event (timer ticks included) and returns it.
    virtual TWindowEvent WaitEvent() = 0;
    // Posts a quit message; WaitEvent returns it after the events already queued.
    virtual void PostQuit(int32_t code) = 0;
};

}  // namespace zq
