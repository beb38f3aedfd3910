#include "app/screen_mode.h"

#include <algorithm>

#include "app/app.h"

namespace {

using window_system::Rect;
using window_system::Shown;
using Clock = ScreenModeWatch::Clock;

// How long a switch may take to land, and how long the window must keep still before the watch
// takes its place as final: a window manager carries out a switch in steps. At rest the window
// system is asked only every kRestingPeriod, soon enough to follow a switch made by others (on
// X11 each question is a round trip to the server); a press is acted on at the next look.
constexpr auto kLandingTime = std::chrono::seconds(2);
constexpr auto kSettleTime = std::chrono::milliseconds(100);
constexpr auto kRestingPeriod = std::chrono::milliseconds(100);

bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

bool onAMonitor(const Rect& area) {
    return overlaps(area, window_system::monitorOf(area));
}

// `area` where a monitor shows it; where none does any more (it was unplugged), on the nearest
// one at the same size, as near the old place as fits.
Rect ontoAMonitor(const Rect& area) {
    const Rect monitor = window_system::monitorOf(area);
    if (overlaps(area, monitor)) return area;
    const auto fit = [](int32_t start, int32_t length, int32_t from, int32_t span) {
        return std::max(from, std::min(start, from + span - length));
    };
    return {fit(area.x, area.width, monitor.x, monitor.width),
            fit(area.y, area.height, monitor.y, monitor.height), area.width, area.height};
}

Rect savedArea(const App& app) {
    return {app.savedX, app.savedY, app.savedWidth, app.savedHeight};
}

void saveArea(App& app, const Rect& area) {
    app.savedX = area.x;
    app.savedY = area.y;
    app.savedWidth = area.width;
    app.savedHeight = area.height;
}

}  // namespace

// The watch's phases: at rest (no deadline), it follows switches made by others, starts a switch
// when the wanted state differs from the one shown, and puts full screen whose monitor has gone
// onto the nearest one; a switch under way lasts until it has landed or its deadline has passed,
// and a press made meanwhile acts in that same look.
void ScreenModeWatch::look(App& app, Clock::time_point now) {
    if (!asksNow(app, now)) return;
    const Shown shown = window_system::shown();
    const Rect before = seenArea_;
    if (shown.area != seenArea_) {
        seenArea_ = shown.area;
        stillSince_ = now;
    }
    if (deadline_) {
        if (!landed(shown, now) && now < *deadline_) return;
        deadline_.reset();
        // A window manager may put the window back where its monitor was.
        if (!shown.fullScreen) {
            const Rect onto = ontoAMonitor(shown.area);
            if (onto != shown.area) window_system::moveWindow(onto.x, onto.y);
        }
    }
    followOthers(app, shown, before);
    if (app.fullScreen != fullScreen_) {
        startSwitch(app, shown, now);
    } else if (shown.fullScreen && !onAMonitor(shown.area)) {
        deadline_ = now + kLandingTime;
        window_system::enterFullScreen(window_system::monitorOf(shown.area));
    }
}

bool ScreenModeWatch::asksNow(const App& app, Clock::time_point now) {
    if (!deadline_ && app.fullScreen == fullScreen_ && now - lastAsked_ < kRestingPeriod) {
        return false;
    }
    lastAsked_ = now;
    return true;
}

// Full screen has landed only on a monitor: one asked for again after its monitor went away
// has not landed until it is moved.
bool ScreenModeWatch::landed(const Shown& shown, Clock::time_point now) const {
    return shown.fullScreen == fullScreen_ && now - stillSince_ >= kSettleTime &&
           (!shown.fullScreen || onAMonitor(shown.area));
}

// A change the watch did not ask for came from the window manager or another client, and the
// wanted state follows it; F11 pressed since the last look was pressed at what the user saw, so
// it still counts, from the new state. Full screen made by others goes back to the window seen
// before it.
void ScreenModeWatch::followOthers(App& app, const Shown& shown, const Rect& before) {
    if (shown.fullScreen == fullScreen_) return;
    const bool pressedSinceLastLook = app.fullScreen != fullScreen_;
    fullScreen_ = shown.fullScreen;
    app.fullScreen = shown.fullScreen != pressedSinceLastLook;
    if (shown.fullScreen) saveArea(app, before);
}

// Full screen goes on the monitor of the window as the user sees it.
void ScreenModeWatch::startSwitch(App& app, const Shown& shown, Clock::time_point now) {
    fullScreen_ = app.fullScreen;
    deadline_ = now + kLandingTime;
    if (!app.fullScreen) {
        window_system::leaveFullScreen(ontoAMonitor(savedArea(app)));
        return;
    }
    saveArea(app, shown.area);
    window_system::enterFullScreen(window_system::monitorOf(shown.area));
}
