// A window system for the shell's tests: scripted answers and events, a clock
// that the test (or every look at it) moves on, and a log of what the shell
// asked the platform to do, in order.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "graph/framebuffer.h"
#include "platform/window.h"

namespace zq::test {

class TFakeWindow final : public IWindowPlatform, public IFramePresenter {
public:
    // Answers and refusals.
    bool Answer = false;
    bool ModeAccepted = true;
    bool WindowCreated = true;
    // Every look at the clock moves it on by this much (a busy wait ends).
    uint32_t Now = 0;
    uint32_t TickStep = 0;

    // Events handed out by WaitEvent, in order. When they run out the fake
    // fires its timer: the clock jumps to the next 25 ms deadline. A posted
    // quit comes after the events already queued.
    std::deque<TWindowEvent> Events;
    int32_t TimerLimit = 1000;  // a safety stop: beyond it the fake posts a quit of -1

    // What happened.
    std::vector<std::string> Log;
    std::string Question, QuestionCaption, ErrorText, ErrorCaption;
    int32_t ModeWidth = 0, ModeHeight = 0, ModeBits = 0;
    bool CursorVisible = true;
    bool ModeSwitched = false;
    TWindowRequest Request;
    std::string RequestTitle, RequestClass;
    int32_t Quits = 0;
    int32_t Paints = 0;
    int32_t TimersFired = 0;
    std::vector<uint32_t> TimerTimes;
    uint32_t ModeSwitchTime = 0;
    uint32_t WindowTime = 0;

    bool AskYesNo(std::string_view text, std::string_view caption) override {
        Log.push_back("ask");
        Question = text;
        QuestionCaption = caption;
        return Answer;
    }
    void ShowError(std::string_view text, std::string_view caption) override {
        Log.push_back("error");
        ErrorText = text;
        ErrorCaption = caption;
    }
    bool SwitchDisplayMode(int32_t width, int32_t height, int32_t bits) override {
        Log.push_back("switch");
        ModeWidth = width;
        ModeHeight = height;
        ModeBits = bits;
        ModeSwitched = ModeAccepted;
        ModeSwitchTime = Now;
        return ModeAccepted;
    }
    void RestoreDisplayMode() override {
        Log.push_back("restore");
        ModeSwitched = false;
    }
    void ShowCursor(bool visible) override {
        Log.push_back(visible ? "cursor on" : "cursor off");
        CursorVisible = visible;
    }
    uint32_t TickCount() override {
        const uint32_t t = Now;
        Now += TickStep;
        return t;
    }
    bool CreateMainWindow(const TWindowRequest& request) override {
        Log.push_back("window");
        Request = request;
        RequestTitle = request.Title;
        RequestClass = request.ClassName;
        WindowTime = Now;
        NextTimer = Now + ShellTimerMs;
        return WindowCreated;
    }
    IFramePresenter& FramePresenter() override { return *this; }
    void PaintFrame() override {
        Log.push_back("paint");
        ++Paints;
    }
    TWindowEvent WaitEvent() override {
        if (!Events.empty()) {
            const TWindowEvent e = Events.front();
            Events.pop_front();
            return e;
        }
        if (TimersFired >= TimerLimit) return TWindowEvent{TWindowEventKind::Quit, 0, -1};
        Now = NextTimer;
        NextTimer += ShellTimerMs;
        ++TimersFired;
        TimerTimes.push_back(Now);
        return TWindowEvent{TWindowEventKind::Timer, 0, 0};
    }
    void PostQuit(int32_t code) override {
        Log.push_back("quit");
        ++Quits;
        Events.push_back(TWindowEvent{TWindowEventKind::Quit, 0, code});
    }

    // The presenter side.
    void CreateFrameSurface(int32_t, int32_t) override { Log.push_back("surface"); }
    void CopyFrame(const uint8_t*, int32_t) override { Log.push_back("copy"); }
    void DestroyFrameSurface() override { Log.push_back("free surface"); }

private:
    uint32_t NextTimer = 0;
};

}  // namespace zq::test
