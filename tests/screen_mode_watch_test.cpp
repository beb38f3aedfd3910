// The screen-mode watch's decisions, against a window system the test plays: what no real
// window manager can be made to do on cue. The screen-mode lanes check the geometry itself.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/screen_mode.h"

namespace {

using window_system::Rect;
using window_system::Shown;

std::string describe(const Rect& rect) {
    std::ostringstream text;
    text << rect.width << "x" << rect.height << "+" << rect.x << "+" << rect.y;
    return text.str();
}

// What the played window system shows, and what the watch asked of it since the last look.
struct Played {
    Shown shown;
    std::vector<Rect> monitors;
    std::string asked;
};
Played played;

}  // namespace

namespace window_system {

Shown shown() {
    return played.shown;
}

void enterFullScreen(const Rect& monitor) {
    played.asked += "enter " + describe(monitor) + ";";
}

void leaveFullScreen(const Rect& area) {
    played.asked += "leave " + describe(area) + ";";
}

void moveWindow(int32_t x, int32_t y) {
    played.asked += "move +" + std::to_string(x) + "+" + std::to_string(y) + ";";
}

// The one holding the centre, else the first: the cases below are laid out for it.
Rect monitorOf(const Rect& area) {
    const int32_t x = area.x + area.width / 2, y = area.y + area.height / 2;
    for (const Rect& monitor : played.monitors) {
        if (x >= monitor.x && x < monitor.x + monitor.width && y >= monitor.y &&
            y < monitor.y + monitor.height) {
            return monitor;
        }
    }
    return played.monitors.front();
}

}  // namespace window_system

namespace {

constexpr Rect kLeft{0, 0, 1024, 768};
constexpr Rect kRight{1024, 0, 1024, 768};
constexpr Rect kWindow{100, 100, 640, 480};
constexpr Rect kOnTheRight{1224, 140, 640, 480};

// One look, `at` milliseconds in: F11 pressed just before it, or what the window shows or the
// monitors changed; then what the watch asks of the window system, and what is wanted after.
struct Look {
    int at;
    bool press;
    std::optional<Shown> shows;
    std::optional<std::vector<Rect>> monitors;
    std::string asked;
    bool wantsFullScreen;
};

struct Case {
    const char* name;
    std::vector<Look> looks;
};

const std::vector<Case> kCases{
    {"a press counts from the state that a switch by the window manager leaves",
     {{0, false, Shown{kWindow, false}, {{kLeft}}, "", false},
      {100, true, Shown{kLeft, true}, {}, "leave 640x480+100+100;", false}}},
    {"a switch by others is followed, and F11 goes back to the window before it",
     {{0, false, Shown{kWindow, false}, {{kLeft}}, "", false},
      {100, false, Shown{kLeft, true}, {}, "", true},
      {110, true, {}, {}, "leave 640x480+100+100;", false}}},
    {"a switch that does not land by its deadline leaves the state as shown",
     {{0, false, Shown{kWindow, false}, {{kLeft}}, "", false},
      {10, true, {}, {}, "enter 1024x768+0+0;", true},
      {2000, false, {}, {}, "", true},
      {2010, false, {}, {}, "", false},
      {2020, true, {}, {}, "enter 1024x768+0+0;", true}}},
    {"a press while a switch lands acts once it has landed",
     {{0, false, Shown{kWindow, false}, {{kLeft}}, "", false},
      {10, true, {}, {}, "enter 1024x768+0+0;", true},
      {20, false, Shown{kLeft, true}, {}, "", true},
      {50, true, {}, {}, "", false},
      {119, false, {}, {}, "", false},
      {120, false, {}, {}, "leave 640x480+100+100;", false}}},
    {"full screen whose monitor goes goes onto the nearest, and back beside it",
     {{0, false, Shown{kOnTheRight, false}, {{kLeft, kRight}}, "", false},
      {10, true, {}, {}, "enter 1024x768+1024+0;", true},
      {20, false, Shown{kRight, true}, {}, "", true},
      {120, false, {}, {}, "", true},
      {220, false, {}, {{kLeft}}, "enter 1024x768+0+0;", true},
      {2219, false, {}, {}, "", true},
      {2220, false, {}, {}, "enter 1024x768+0+0;", true},
      {2230, false, Shown{kLeft, true}, {}, "", true},
      {2330, true, {}, {}, "leave 640x480+384+140;", false}}},
    {"a window put back where no monitor is is moved beside it",
     {{0, false, Shown{kWindow, false}, {{kLeft}}, "", false},
      {10, true, {}, {}, "enter 1024x768+0+0;", true},
      {20, false, Shown{kLeft, true}, {}, "", true},
      {120, true, {}, {}, "leave 640x480+100+100;", false},
      {130, false, Shown{kOnTheRight, false}, {}, "", false},
      {230, false, {}, {}, "move +384+140;", false}}},
};

TEST(ScreenModeWatchTest, DecidesFromWhatIsWantedWhatIsShownAndTheTime) {
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        ScreenModeWatch watch;
        App app{};
        // As long after the clock's start as a program runs after boot.
        const auto start = ScreenModeWatch::Clock::time_point{} + std::chrono::hours(1);
        for (const Look& look : test.looks) {
            SCOPED_TRACE("look at " + std::to_string(look.at) + " ms");
            if (look.press) app.fullScreen = !app.fullScreen;  // as F11 does
            if (look.shows) played.shown = *look.shows;
            if (look.monitors) played.monitors = *look.monitors;
            played.asked.clear();
            watch.look(app, start + std::chrono::milliseconds(look.at));
            EXPECT_EQ(played.asked, look.asked);
            EXPECT_EQ(app.fullScreen, look.wantsFullScreen);
        }
    }
}

}  // namespace
