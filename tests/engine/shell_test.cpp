// The application shell over a fake window system: the start-up question and
// its two answers, the refused fullscreen, the paint step, Esc and the close.
#include "engine/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/resources.h"
#include "tests/support/fake_window.h"

namespace zq {
namespace {

using test::TFakeWindow;

// A client that writes what the shell asks of it into the platform's log, so
// the order of drawing against the platform's own steps can be read off.
class TRecordingClient final : public IShellClient {
public:
    // The window is held by reference, so it has to outlive the client. The tests declare the
    // window first for that reason.
    explicit TRecordingClient(TFakeWindow& window) : Window(window) {}
    void OnCreate(IFramePresenter&) override { Window.Log.push_back("create"); }
    void OnPaint(uint32_t elapsedMs) override {
        Window.Log.push_back("draw");
        // One entry is added per draw, so the size of Elapsed is also the number of frames drawn.
        Elapsed.push_back(elapsedMs);
    }
    void OnDestroy() override { Window.Log.push_back("destroy"); }

    TFakeWindow& Window;
    std::vector<uint32_t> Elapsed;
};

TWindowEvent Key(TWindowEventKind kind, uint8_t key) { return TWindowEvent{kind, key, 0}; }
TWindowEvent Event(TWindowEventKind kind) { return TWindowEvent{kind, 0, 0}; }

// Returns a copy of the last n entries. The count is clamped to the log's size: asking for 3 from
// a log of 2 gives both entries, and the comparison then fails cleanly instead of reading before
// the start.
std::vector<std::string> Tail(const std::vector<std::string>& log, size_t n) {
    return {log.end() - static_cast<std::ptrdiff_t>(std::min(n, log.size())), log.end()};
}

TEST(ShellTest, AnswerNoOpensACaptionedWindowWithA640x400ClientArea) {
    TFakeWindow window;
    window.Answer = false;
    // The queued Esc lets the run end by itself: the press is noted, the next paint posts a quit,
    // and RunIntro returns that quit's code, 0.
    window.Events = {Key(TWindowEventKind::KeyDown, VkEscape)};
    TRecordingClient client(window);
    TShell shell;

    EXPECT_EQ(RunIntro(shell, window, client), 0);
    EXPECT_EQ(window.Question, "Do you like fullscreens?");
    EXPECT_EQ(window.QuestionCaption, "");
    EXPECT_FALSE(shell.FullScreen);
    EXPECT_EQ(window.RequestTitle, "Zolquenttro");
    EXPECT_EQ(window.RequestClass, "Lick me");
    EXPECT_EQ(window.Request.Width, 640);
    EXPECT_EQ(window.Request.Height, 400);
    EXPECT_FALSE(window.Request.FullScreen);
    // No mode switch, no cursor change, nothing to restore.
    for (const char* step : {"switch", "restore", "cursor off", "cursor on"})
        EXPECT_EQ(std::count(window.Log.begin(), window.Log.end(), step), 0) << step;
    // Only the start of the log is compared here. The entries after it come from the paint and the
    // quit, which other tests cover.
    EXPECT_EQ((std::vector<std::string>{window.Log[0], window.Log[1], window.Log[2]}),
              (std::vector<std::string>{"ask", "window", "create"}));
}

TEST(ShellTest, AnswerYesSwitchesTheModeHidesTheCursorAndWaitsASecondBeforeTheWindow) {
    TFakeWindow window;
    window.Answer = true;
    window.TickStep = 7;  // the busy wait looks at the clock until a second has passed
    window.Events = {Key(TWindowEventKind::KeyDown, VkEscape)};
    TRecordingClient client(window);
    TShell shell;

    EXPECT_EQ(RunIntro(shell, window, client), 0);
    EXPECT_TRUE(shell.FullScreen);
    EXPECT_EQ(window.ModeWidth, 640);
    EXPECT_EQ(window.ModeHeight, 400);
    EXPECT_EQ(window.ModeBits, 32);
    EXPECT_TRUE(window.Request.FullScreen);
    EXPECT_EQ(window.Request.Width, 640);
    EXPECT_EQ(window.Request.Height, 400);
    EXPECT_GE(window.WindowTime - window.ModeSwitchTime, 1000u);
    // The upper limit leaves room for three clock steps. With steps of 7 ms a second cannot be hit
    // exactly: 143 steps make 1001 ms, and anything up to 1020 ms still passes.
    EXPECT_LT(window.WindowTime - window.ModeSwitchTime, 1000u + 3 * 7);
    EXPECT_EQ((std::vector<std::string>{window.Log[0], window.Log[1], window.Log[2], window.Log[3]}),
              (std::vector<std::string>{"ask", "switch", "cursor off", "window"}));
    // After the loop: the mode back and the cursor shown, in that order, last.
    EXPECT_EQ(Tail(window.Log, 2), (std::vector<std::string>{"restore", "cursor on"}));
    // The log shows that the steps were called in order; these two flags show the state the window
    // system is left in.
    EXPECT_FALSE(window.ModeSwitched);
    EXPECT_TRUE(window.CursorVisible);
}

TEST(ShellTest, TheSecondsWaitSurvivesTheTickCountWrappingAround) {
    TFakeWindow window;
    window.Answer = true;
    window.Now = 0xFFFFFF00u;  // wraps 256 ms into the wait
    window.TickStep = 1;
    window.Events = {Key(TWindowEventKind::KeyDown, VkEscape)};
    TRecordingClient client(window);
    TShell shell;

    EXPECT_EQ(RunIntro(shell, window, client), 0);
    // A second after 0xFFFFFF00 the 32-bit clock reads 0x2E8, and unsigned subtraction still gives
    // 1000. A wait that compared the clock with a precomputed end of 0x2E8 would stop at once,
    // since the starting value is already larger, and would miss this lower limit.
    EXPECT_GE(window.WindowTime - window.ModeSwitchTime, 1000u);
    EXPECT_LT(window.WindowTime - window.ModeSwitchTime, 1010u);
}

TEST(ShellTest, RefusedFullscreenShowsTheErrorAndEndsWithZeroBeforeAnyWindow) {
    TFakeWindow window;
    window.Answer = true;
    window.ModeAccepted = false;
    TRecordingClient client(window);
    TShell shell;

    EXPECT_EQ(RunIntro(shell, window, client), 0);
    EXPECT_EQ(window.ErrorText, "Unable to switch to fullscreen!");
    EXPECT_EQ(window.ErrorCaption, "Error");
    // The whole log is compared, not just its tail, so a refused switch may be followed by nothing
    // but the error: no restore, no cursor change and no window.
    EXPECT_EQ(window.Log, (std::vector<std::string>{"ask", "switch", "error"}));
}

TEST(ShellTest, AWindowThatCannotBeMadeEndsTheProgramInsteadOfWaitingForever) {
    // Each pass builds its own window, client and shell, so nothing left by the windowed pass can
    // affect the fullscreen one.
    for (const bool fullScreen : {false, true}) {
        TFakeWindow window;
        window.Answer = fullScreen;
        // The fullscreen pass has to get through the one-second wait before it tries to make the
        // window; ten steps of 100 ms cover it.
        window.TickStep = 100;
        window.WindowCreated = false;
        TRecordingClient client(window);
        TShell shell;

        EXPECT_EQ(RunIntro(shell, window, client), WindowFailedExitCode);
        EXPECT_EQ(std::count(window.Log.begin(), window.Log.end(), "create"), 0);
        EXPECT_EQ(window.TimersFired, 0);
        // The mode was already switched and the cursor hidden when window creation failed, so this
        // path has to undo both. The windowed pass changed neither.
        if (fullScreen) {
            EXPECT_EQ(Tail(window.Log, 2), (std::vector<std::string>{"restore", "cursor on"}));
        }
    }
}

TEST(ShellTest, EscPostsOneQuitInTheNextPaintWhichIsStillDrawnAndShown) {
    TFakeWindow window;
    window.Events = {Key(TWindowEventKind::KeyDown, VkEscape)};
    TRecordingClient client(window);
    TShell shell;

    EXPECT_EQ(RunIntro(shell, window, client), 0);
    EXPECT_EQ(window.Quits, 1);
    EXPECT_EQ(shell.KeyState[VkEscape], 0);
    // One timer, one paint: check Esc, draw, show; then the loop ends.
    EXPECT_EQ(window.TimersFired, 1);
    // The quit is posted before the draw, yet the frame in progress is finished and shown. Moving
    // the Esc check after the draw would change this order.
    EXPECT_EQ(Tail(window.Log, 3), (std::vector<std::string>{"quit", "draw", "paint"}));
}

TEST(ShellTest, AnEscTapReleasedBeforeThePaintStillQuitsOnce) {
    TFakeWindow window;
    // Both events are handled before the first timer, and a KeyUp resets the key's table entry.
    // The press therefore has to be remembered outside KeyState for the paint to see it.
    window.Events = {Key(TWindowEventKind::KeyDown, VkEscape), Key(TWindowEventKind::KeyUp, VkEscape)};
    TRecordingClient client(window);
    TShell shell;

    EXPECT_EQ(RunIntro(shell, window, client), 0);
    EXPECT_EQ(window.Quits, 1);
    EXPECT_EQ(window.TimersFired, 1);
    // The remembered press must be used up by the check, or a later paint would post a second
    // quit.
    EXPECT_FALSE(shell.EscapePressed);
}

TEST(ShellTest, CheckEscapeQuitsOncePerPressAndIgnoresOtherKeys) {
    TFakeWindow window;
    TShell shell;
    shell.KeyState['A'] = 1;
    CheckEscape(shell, window);
    EXPECT_EQ(window.Quits, 0);

    shell.KeyState[VkEscape] = 1;
    CheckEscape(shell, window);
    // The first call clears the Esc entry, so the second finds no press and posts nothing.
    CheckEscape(shell, window);
    EXPECT_EQ(window.Quits, 1);
    EXPECT_EQ(shell.KeyState[VkEscape], 0);
    EXPECT_EQ(shell.KeyState['A'], 1);
    // No loop runs here to take the posted quit, so it stays in the fake's queue and can be
    // examined. Its code is what RunIntro would return.
    ASSERT_EQ(window.Events.size(), 1u);
    EXPECT_EQ(window.Events.front().Kind, TWindowEventKind::Quit);
    EXPECT_EQ(window.Events.front().Code, 0);
}

TEST(ShellTest, KeysOnlyChangeTheKeyTable) {
    TFakeWindow window;
    TRecordingClient client(window);
    TShell shell;
    // The rows share one shell and depend on their order: the third releases the 'A' that the
    // first pressed. Keys 0 and 255 are the ends of the uint8_t range, so the table needs 256
    // entries.
    const struct {
        TWindowEvent Event;
        uint8_t Key;
        uint8_t State;
    } cases[] = {
        {Key(TWindowEventKind::KeyDown, 'A'), 'A', 1},
        {Key(TWindowEventKind::KeyDown, 255), 255, 1},
        {Key(TWindowEventKind::KeyUp, 'A'), 'A', 0},
        {Key(TWindowEventKind::KeyDown, 0), 0, 1},
    };
    for (const auto& c : cases) {
        HandleWindowEvent(shell, window, client, c.Event);
        // The cast makes a failure print the key as a number rather than as a character.
        EXPECT_EQ(shell.KeyState[c.Key], c.State) << int{c.Key};
    }
    EXPECT_TRUE(window.Log.empty());
}

TEST(ShellTest, ClosingTheWindowFreesTheFramebufferAndQuitsWithZero) {
    TFakeWindow window;
    window.Events = {Event(TWindowEventKind::Close)};
    TRecordingClient client(window);
    TShell shell;

    EXPECT_EQ(RunIntro(shell, window, client), 0);
    EXPECT_EQ(window.Quits, 1);
    // The client's clean-up comes before the quit is posted, so it has run by the time the loop
    // can end.
    EXPECT_EQ(Tail(window.Log, 2), (std::vector<std::string>{"destroy", "quit"}));
    EXPECT_EQ(window.Paints, 0);
}

TEST(ShellTest, EveryTimerTickPaintsOneFrameWithTheElapsedTimeOfThatTick) {
    TFakeWindow window;
    window.TimerLimit = 8;  // then the fake posts a quit of -1
    TRecordingClient client(window);
    TShell shell;

    EXPECT_EQ(RunIntro(shell, window, client), -1);
    EXPECT_EQ(window.Paints, 8);
    // The time is updated before the paint, so the first frame sees 25 and not 0; eight ticks of
    // 25 ms end at 200.
    EXPECT_EQ(client.Elapsed, (std::vector<uint32_t>{25, 50, 75, 100, 125, 150, 175, 200}));
    EXPECT_EQ(shell.ElapsedMs, 200u);
}

TEST(ShellTest, ASystemPaintDrawsAFullFrameBetweenTimerTicks) {
    TFakeWindow window;
    window.TimerLimit = 1;
    window.Events = {Event(TWindowEventKind::Paint)};
    TRecordingClient client(window);
    TShell shell;

    RunIntro(shell, window, client);
    // One draw comes from the queued Paint event and one from the single timer tick.
    EXPECT_EQ(client.Elapsed.size(), 2u);
    EXPECT_EQ(window.Paints, 2);
}

// The real scene over the fake window: the framebuffer's bitmap is made at
// window creation, and every frame is drawn, copied into it, shown, and
// tops the audio up exactly once.
class TCountingAudio final : public ISceneAudio {
public:
    // The stream is ignored, so the 64 zero bytes used as the module below are enough for this
    // audio.
    void OpenMusic(TDatenStream&) override { ++Opens; }
    void Pump() override { ++Pumps; }
    int Opens = 0;
    int Pumps = 0;
};

TEST(ShellTest, TheIntroClientDrawsPresentsAndPumpsOncePerFrame) {
    TFakeWindow window;
    window.TimerLimit = 5;
    TRandom random;
    TLinkedResources resources;
    TCountingAudio audio;
    // The scene and the client are both given this frame, so it is created before them and
    // destroyed after them.
    auto frame = std::make_unique<TFrameBuffer>();
    auto scene = std::make_unique<TScene>(*frame, random, resources, audio);
    const std::vector<uint8_t> module(64, 0);
    TIntroClient client(*frame, *scene, module);
    TShell shell;

    RunIntro(shell, window, client);
    EXPECT_EQ(audio.Opens, 1);
    EXPECT_EQ(audio.Pumps, 5);
    // The run ended through the timer limit and not through a Close event, so OnDestroy has not
    // been called and the bitmap still exists.
    EXPECT_TRUE(frame->FrameBufferReady);
    EXPECT_EQ(std::count(window.Log.begin(), window.Log.end(), "surface"), 1);
    EXPECT_EQ(std::count(window.Log.begin(), window.Log.end(), "copy"), 5);
    // Each copy comes right before its paint.
    for (size_t i = 0; i + 1 < window.Log.size(); ++i)
        if (window.Log[i] == "copy") {
            EXPECT_EQ(window.Log[i + 1], "paint");
        }
    // The grey line under the logo was drawn at set-up.
    EXPECT_EQ(ReadPixel(*frame, 0, 72), 0x505050u);

    // Called by hand to check the clean-up that a Close event would otherwise start.
    client.OnDestroy();
    EXPECT_FALSE(frame->FrameBufferReady);
    EXPECT_EQ(window.Log.back(), "free surface");
}

}  // namespace
}  // namespace zq
