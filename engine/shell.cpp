// The application shell: program run, window events and the paint step.
#include "engine/shell.h"

namespace zq {

void TIntroClient::OnCreate(IFramePresenter& presenter) {
    InitFrameBuffer(Frame, presenter);
    // A missing resource leaves a blank picture or font; the intro still runs.
    SetupScene(Scene, Module);
}

void TIntroClient::OnPaint(uint32_t elapsedMs) {
    DrawScene(Scene, elapsedMs);  // also tops up the audio once
    PresentFrameBuffer(Frame);
}

void TIntroClient::OnDestroy() { FreeFrameBuffer(Frame); }

bool EnterFullscreen(TShell& shell, IWindowPlatform& platform) {
    if (!platform.SwitchDisplayMode(shell.WindowWidth, shell.WindowHeight, FullscreenBitsPerPixel)) {
        platform.ShowError(FullscreenFailedText, FullscreenFailedCaption);
        return false;
    }
    platform.ShowCursor(false);
    return true;
}

void LeaveFullscreen(IWindowPlatform& platform) {
    platform.RestoreDisplayMode();
    platform.ShowCursor(true);
}

void CheckEscape(TShell& shell, IWindowPlatform& platform) {
    if (shell.KeyState[VkEscape] == 0 && !shell.EscapePressed) return;
    platform.PostQuit(0);
    shell.KeyState[VkEscape] = 0;
    shell.EscapePressed = false;
}

void HandleWindowEvent(TShell& shell, IWindowPlatform& platform, IShellClient& client, const TWindowEvent& event) {
    switch (event.Kind) {
        case TWindowEventKind::Timer:
        case TWindowEventKind::Paint:
            // The frame in which Esc is seen is still drawn and shown.
            CheckEscape(shell, platform);
            client.OnPaint(shell.ElapsedMs);
            platform.PaintFrame();
            break;
        case TWindowEventKind::KeyDown:
            shell.KeyState[event.Key] = 1;
            if (event.Key == VkEscape) shell.EscapePressed = true;
            break;
        case TWindowEventKind::KeyUp: shell.KeyState[event.Key] = 0; break;
        case TWindowEventKind::Close:
            client.OnDestroy();
            platform.PostQuit(0);
            break;
        case TWindowEventKind::Quit: break;  // taken by the loop before dispatch
    }
}

int32_t RunMessageLoop(TShell& shell, IWindowPlatform& platform, IShellClient& client) {
    shell.StartTick = platform.TickCount();
    for (;;) {
        const TWindowEvent event = platform.WaitEvent();
        if (event.Kind == TWindowEventKind::Quit) return event.Code;
        shell.ElapsedMs = platform.TickCount() - shell.StartTick;
        HandleWindowEvent(shell, platform, client, event);
    }
}

int32_t RunIntro(TShell& shell, IWindowPlatform& platform, IShellClient& client) {
    shell.FullScreen = platform.AskYesNo(FullscreenQuestion, "");
    shell.WindowWidth = ClientWidth;
    shell.WindowHeight = ClientHeight;
    if (shell.FullScreen) {
        if (!EnterFullscreen(shell, platform)) return 0;
        // Give the display a second to settle before anything is drawn. The
        // difference (not a deadline) keeps the wait right across tick wrap-around.
        const uint32_t switched = platform.TickCount();
        while (platform.TickCount() - switched < FullscreenSettleMs) {
        }
    }

    TWindowRequest request;
    request.Title = WindowTitle;
    request.ClassName = WindowClassName;
    request.Width = shell.WindowWidth;
    request.Height = shell.WindowHeight;
    request.FullScreen = shell.FullScreen;
    // Without a window no timer would ever fire: end instead of waiting forever.
    if (!platform.CreateMainWindow(request)) {
        if (shell.FullScreen) LeaveFullscreen(platform);
        return WindowFailedExitCode;
    }
    client.OnCreate(platform.FramePresenter());

    const int32_t exitCode = RunMessageLoop(shell, platform, client);
    if (shell.FullScreen) LeaveFullscreen(platform);
    return exitCode;
}

}  // namespace zq
