// The window system on SDL2.
#include "platform/sdl_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/picture_fit.h"
#include "platform/x11_window_guard.h"

namespace zq {

namespace {

// The virtual-key codes the shell's key table is indexed by; keys without
// one are not reported.
uint8_t VirtualKeyFor(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint8_t>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint8_t>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<uint8_t>(112 + (key - SDLK_F1));
    switch (key) {
        case SDLK_ESCAPE: return VkEscape;
        case SDLK_BACKSPACE: return 8;
        case SDLK_TAB: return 9;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return 13;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return 16;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return 17;
        case SDLK_LALT:
        case SDLK_RALT: return 18;
        case SDLK_SPACE: return 32;
        case SDLK_LEFT: return 37;
        case SDLK_UP: return 38;
        case SDLK_RIGHT: return 39;
        case SDLK_DOWN: return 40;
        default: return 0;
    }
}

std::string Text(std::string_view s) { return std::string(s); }

bool IsSet(const char* value) { return value != nullptr && *value != 0; }

// The drivers worth trying for a window here, from what the display servers
// leave in the environment: X11 where DISPLAY is set, Wayland where
// WAYLAND_DISPLAY names a socket that can be found, and the console's own
// display when neither is set. Left to itself SDL tries them all in turn, and
// the Wayland client library prints a line of its own when it finds nothing.
std::string NativeVideoDrivers() {
    std::string drivers;
    if (IsSet(std::getenv("DISPLAY"))) drivers = "x11";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (IsSet(wayland) && (wayland[0] == '/' || IsSet(std::getenv("XDG_RUNTIME_DIR"))))
        drivers += drivers.empty() ? "wayland" : ",wayland";
    return drivers.empty() ? "kmsdrm" : drivers;
}

// One line on why no display could be opened, naming what was tried.
std::string NoDisplayReason() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string reason = "no display to open the window on: ";
    if (!IsSet(display) && !IsSet(wayland)) return reason + "DISPLAY is not set";
    std::string servers;
    if (IsSet(display)) servers = std::string("the X server at DISPLAY=") + display;
    if (IsSet(wayland)) {
        if (!servers.empty()) servers += " and ";
        servers += std::string("the Wayland compositor at WAYLAND_DISPLAY=") + wayland;
        if (wayland[0] != '/' && !IsSet(std::getenv("XDG_RUNTIME_DIR"))) servers += " (XDG_RUNTIME_DIR is not set)";
    }
    return reason + servers + " cannot be reached";
}

}  // namespace

TSdlWindow::~TSdlWindow() {
    DestroyWindow();
    if (VideoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool TSdlWindow::Start(const char* className, std::string& error) {
    // X11 takes WM_CLASS from this variable when the video subsystem starts.
    setenv("SDL_VIDEO_X11_WMCLASS", className, 1);
    SDL_SetHint(SDL_HINT_APP_NAME, className);
    // No smoothing: every framebuffer pixel becomes a sharp 2 x 2 block.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Keep the switched mode when focus goes elsewhere; it is restored at exit.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Doubling 320 x 200 pixels 40 times a second is cheaper on the CPU than
    // any GL context: with a GPU driver it saves nothing worth having, and on
    // a machine that has none (a virtual desktop, Xvfb) Mesa's software GL
    // spends three times the whole intro's CPU on the stretch. So the
    // software renderer, drawing straight into the window's own shared-memory
    // image rather than into a GL texture behind it. Both are ordinary hints:
    // SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION in the environment
    // still choose otherwise.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A driver named in the environment is the caller's choice (the tests
    // name one that draws nowhere); otherwise only those that can show a window.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (!IsSet(chosen)) SDL_SetHint(SDL_HINT_VIDEODRIVER, NativeVideoDrivers().c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = IsSet(chosen) ? std::string("the video driver SDL_VIDEODRIVER=") + chosen + " cannot start: " + SDL_GetError()
                              : NoDisplayReason();
        return false;
    }
    VideoStarted = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) InstallX11ErrorGuard();
    // The X events themselves, to hear of the window being destroyed from outside.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    QuitEventType = SDL_RegisterEvents(1);
    if (QuitEventType == static_cast<uint32_t>(-1)) QuitEventType = SDL_USEREVENT;
    return true;
}

void TSdlWindow::SetIcon(std::span<const uint8_t> rgba, int32_t width, int32_t height) {
    if (rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4 || width <= 0) return;
    Icon = rgba;
    IconWidth = width;
    IconHeight = height;
}

bool TSdlWindow::AskYesNo(std::string_view text, std::string_view caption) {
    if (const char* answer = std::getenv(AnswerEnvironmentVariable)) {
        if (std::strcmp(answer, "yes") == 0) return true;
        if (std::strcmp(answer, "no") == 0) return false;
    }
    const std::string message = Text(text);
    const std::string title = Text(caption);
    // Enter answers Yes, Esc answers No.
    const std::array<SDL_MessageBoxButtonData, 2> buttons = {{
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    }};
    SDL_MessageBoxData box{};
    // SDL has no question icon; information is the nearest. (Its X11 boxes
    // draw no icon at all; the flag matters where the system draws the box.)
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = nullptr;
    box.title = title.c_str();
    box.message = message.c_str();
    box.numbuttons = static_cast<int>(buttons.size());
    box.buttons = buttons.data();
    int pressed = 0;
    // A box that cannot be shown counts as No: a window is the safer guess.
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return false;
    return pressed == 1;
}

void TSdlWindow::ShowError(std::string_view text, std::string_view caption) {
    const std::string message = Text(text);
    const std::string title = Text(caption);
    // The error icon where the system draws the box (SDL's own X11 boxes draw none).
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), message.c_str(), nullptr) != 0)
        SDL_Log("%s: %s", title.c_str(), message.c_str());
}

bool TSdlWindow::SwitchDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel) {
    // A display with nothing as large as width x height refuses.
    SDL_DisplayMode want{};
    want.format = SDL_PIXELFORMAT_RGB888;
    want.w = width;
    want.h = height;
    SDL_DisplayMode mode{};
    if (SDL_GetClosestDisplayMode(0, &want, &mode) == nullptr) return false;
    // Most displays now offer no mode this small. Then the window covers the
    // desktop at its own size and the picture is scaled to fit, aspect kept:
    // what the switch was for, a full screen of the intro, without one.
    if (mode.w != width || mode.h != height || static_cast<int32_t>(SDL_BYTESPERPIXEL(mode.format)) * 8 != bitsPerPixel) {
        DesktopFullscreen = true;
        return true;
    }
    // SDL changes a display's mode only for a fullscreen window, so the
    // window that will show the intro is made now, still untitled and
    // empty: the mode changes here, and the display has its settling time
    // before anything is drawn. CreateMainWindow takes this window over.
    Window = SDL_CreateWindow("", 0, 0, width, height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_HIDDEN);
    if (Window == nullptr) return false;
    const bool switched = SDL_SetWindowDisplayMode(Window, &mode) == 0 && SDL_SetWindowFullscreen(Window, SDL_WINDOW_FULLSCREEN) == 0;
    if (!switched) {
        SDL_DestroyWindow(Window);
        Window = nullptr;
        return false;
    }
    SDL_ShowWindow(Window);
    WatchNativeWindow();
    ModeActive = true;
    return true;
}

void TSdlWindow::RestoreDisplayMode() {
    // The desktop-sized window changed no mode; it goes with the program.
    if (Window != nullptr && ModeActive) SDL_SetWindowFullscreen(Window, 0);
    ModeActive = false;
}

void TSdlWindow::ShowCursor(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

uint32_t TSdlWindow::TickCount() { return static_cast<uint32_t>(SDL_GetTicks64()); }

bool TSdlWindow::CreateMainWindow(const TWindowRequest& request) {
    const std::string title = Text(request.Title);
    PictureWidth = request.Width;
    PictureHeight = request.Height;
    if (Window != nullptr) {
        // Made by the mode switch: fullscreen already, it only needs its title.
        SDL_SetWindowTitle(Window, title.c_str());
    } else {
        Uint32 flags = SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SHOWN;
        SDL_Rect place{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, request.Width, request.Height};
        if (request.FullScreen) {
            flags |= SDL_WINDOW_BORDERLESS;
            place.x = 0;
            place.y = 0;
            // Without the mode: the whole desktop. The fullscreen state is for
            // a window manager (it then covers panels too); without one the
            // window has the desktop's place and size of its own.
            if (DesktopFullscreen) {
                flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
                SDL_Rect desktop{};
                if (SDL_GetDisplayBounds(0, &desktop) == 0) place = desktop;
            }
        }
        Window = SDL_CreateWindow(title.c_str(), place.x, place.y, place.w, place.h, flags);
        if (Window == nullptr) {
            Error = SDL_GetError();
            return false;
        }
        WatchNativeWindow();
    }
    if (!Icon.empty()) {
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(Icon.data()), IconWidth, IconHeight, 32,
                                                               IconWidth * 4, SDL_PIXELFORMAT_RGBA32);
        if (icon != nullptr) {
            SDL_SetWindowIcon(Window, icon);
            SDL_FreeSurface(icon);
        }
    }
    Renderer = SDL_CreateRenderer(Window, -1, 0);
    if (Renderer == nullptr) {
        // A renderer named in the environment that cannot start: fall back
        // to the one that always can.
        SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
        Renderer = SDL_CreateRenderer(Window, -1, 0);
    }
    if (Renderer == nullptr) {
        Error = SDL_GetError();
        DestroyWindow();
        return false;
    }
    Closed = false;
    TimerRunning = true;
    NextTimerTick = SDL_GetTicks64() + ShellTimerMs;
    return true;
}

void TSdlWindow::CreateFrameSurface(int32_t width, int32_t height) {
    if (Renderer == nullptr || Texture != nullptr) return;
    // The store's byte order, blue-green-red, is SDL's BGR24 array format.
    Texture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (Texture == nullptr) return;
    SDL_SetTextureScaleMode(Texture, SDL_ScaleModeNearest);
    TextureWidth = width;
    TextureHeight = height;
}

void TSdlWindow::CopyFrame(const uint8_t* pixels, int32_t pitch) {
    if (Texture == nullptr) return;
    void* target = nullptr;
    int targetPitch = 0;
    if (SDL_LockTexture(Texture, nullptr, &target, &targetPitch) != 0) return;
    // The store is bottom-up: its first row is the picture's last.
    const size_t rowBytes = static_cast<size_t>(TextureWidth) * 3;
    auto* out = static_cast<uint8_t*>(target);
    for (int32_t row = 0; row < TextureHeight; ++row)
        std::memcpy(out + static_cast<size_t>(row) * static_cast<size_t>(targetPitch),
                    pixels + static_cast<size_t>(TextureHeight - 1 - row) * static_cast<size_t>(pitch), rowBytes);
    SDL_UnlockTexture(Texture);
}

void TSdlWindow::DestroyFrameSurface() {
    if (Texture != nullptr) SDL_DestroyTexture(Texture);
    Texture = nullptr;
}

void TSdlWindow::PaintFrame() {
    if (Renderer == nullptr) return;
    int areaWidth = 0;
    int areaHeight = 0;
    if (SDL_GetRendererOutputSize(Renderer, &areaWidth, &areaHeight) != 0) return;
    const TFitRect fit = FitPicture(areaWidth, areaHeight, PictureWidth, PictureHeight);
    // In the window, and in the switched mode, the picture covers the whole
    // client area and nothing needs erasing; on a desktop of another shape
    // the bars beside it are black.
    if (fit.Width != areaWidth || fit.Height != areaHeight) {
        SDL_SetRenderDrawColor(Renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
        SDL_RenderClear(Renderer);
    }
    const SDL_Rect target{fit.X, fit.Y, fit.Width, fit.Height};
    if (Texture != nullptr) SDL_RenderCopy(Renderer, Texture, nullptr, &target);
    SDL_RenderPresent(Renderer);
}

void TSdlWindow::WatchNativeWindow() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (Window == nullptr || SDL_GetWindowWMInfo(Window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    NativeDisplay = info.info.x11.display;
    NativeWindow = info.info.x11.window;
    WatchX11Window(NativeWindow);
}

void TSdlWindow::DestroyWindow() {
    DestroyFrameSurface();
    if (Renderer != nullptr) SDL_DestroyRenderer(Renderer);
    Renderer = nullptr;
    if (Window != nullptr) {
        // SDL hides a window before destroying it and waits for the server
        // to confirm the unmapping, which never comes for a window already gone.
        if (WindowGone) QueueX11Unmapped(NativeDisplay, NativeWindow);
        SDL_DestroyWindow(Window);
    }
    Window = nullptr;
    TimerRunning = false;
    // Let every answer about the window come in now, while errors about it
    // are still taken for what they are: SDL puts Xlib's default handler,
    // which exits on any error, back in place before it closes the connection.
    SyncX11Display(NativeDisplay);
}

bool TSdlWindow::ReportClose(TWindowEvent& out) {
    // The window goes with its close; the timer with it.
    if (Closed) return false;
    Closed = true;
    TimerRunning = false;
    out.Kind = TWindowEventKind::Close;
    return true;
}

bool TSdlWindow::Translate(const void* sdlEvent, TWindowEvent& out) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    if (e.type == QuitEventType) {
        out.Kind = TWindowEventKind::Quit;
        out.Code = e.user.code;
        return true;
    }
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const uint8_t key = VirtualKeyFor(e.key.keysym.sym);
            if (key == 0) return false;
            out.Kind = e.type == SDL_KEYDOWN ? TWindowEventKind::KeyDown : TWindowEventKind::KeyUp;
            out.Key = key;
            return true;
        }
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED && Window != nullptr && !Closed) {
                out.Kind = TWindowEventKind::Paint;
                return true;
            }
            if (e.window.event != SDL_WINDOWEVENT_CLOSE) return false;
            return ReportClose(out);
        case SDL_QUIT: return ReportClose(out);
        case SDL_SYSWMEVENT: {
            // Destroyed by someone else: SDL says nothing of it, but the
            // window is as gone as after a close.
            const SDL_SysWMmsg* message = e.syswm.msg;
            if (message == nullptr || message->subsystem != SDL_SYSWM_X11 || NativeWindow == 0) return false;
            const XEvent& x = message->msg.x11.event;
            if (x.type != DestroyNotify || x.xdestroywindow.window != NativeWindow) return false;
            WindowGone = true;
            return ReportClose(out);
        }
        default: return false;
    }
}

TWindowEvent TSdlWindow::WaitEvent() {
    TWindowEvent out;
    for (;;) {
        // A closed window is destroyed once the shell has had its close.
        if (Closed && Window != nullptr) DestroyWindow();
        // Like a window timer, the tick is the lowest priority: queued events
        // (a posted quit above all) come first, or a slow frame would starve them.
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0)
            if (Translate(&e, out)) return out;
        // An error about the window can tell of its end before its events do.
        if (Window != nullptr && WatchedX11WindowGone() && ReportClose(out)) {
            WindowGone = true;
            return out;
        }
        const uint64_t now = SDL_GetTicks64();
        if (TimerRunning && now >= NextTimerTick) {
            // Like a window timer, missed ticks do not pile up.
            while (NextTimerTick <= now) NextTimerTick += ShellTimerMs;
            out.Kind = TWindowEventKind::Timer;
            return out;
        }
        // Sleep towards the tick rather than wait inside SDL: its wait wakes
        // itself by sending the window a message over a second connection,
        // and when the window is closed and destroyed right after, that
        // message can reach the server after the window is gone. Everything
        // here happens at the next tick anyway (Esc included), so sleeping
        // costs nothing; without a timer a tick's sleep is a poll.
        SDL_Delay(static_cast<Uint32>(TimerRunning ? NextTimerTick - now : ShellTimerMs));
    }
}

void TSdlWindow::PostQuit(int32_t code) {
    SDL_Event e{};
    e.type = QuitEventType;
    e.user.code = code;
    SDL_PushEvent(&e);
}

}  // namespace zq
