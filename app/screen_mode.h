#pragma once

#include <chrono>
#include <optional>

#include "app/window_system.h"

class App;

// Switching the window between windowed and full screen. `App::fullScreen` is what the user
// wants: F11 flips it, and it follows a switch that the window manager or another client
// makes. `App::saved*` hold the client area to go back to. The watch looks at the window every
// few milliseconds, asks the window system for one switch at a time, each once the one before
// has landed, and keeps the window on a monitor.
class ScreenModeWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned kLookMilliseconds = 10;

    // One look at `now`: what the window shows, against what is wanted.
    void look(App& app, Clock::time_point now);

private:
    bool asksNow(const App& app, Clock::time_point now);
    bool landed(const window_system::Shown& shown, Clock::time_point now) const;
    void followOthers(App& app, const window_system::Shown& shown,
                      const window_system::Rect& before);
    void startSwitch(App& app, const window_system::Shown& shown, Clock::time_point now);

    // Full screen as the switch under way leaves it, else as last seen.
    bool fullScreen_ = false;
    // Until when the switch under way may take to land; none at rest.
    std::optional<Clock::time_point> deadline_;
    // The client area as last seen, and since when it has kept still.
    window_system::Rect seenArea_{};
    Clock::time_point stillSince_{};
    Clock::time_point lastAsked_{};
};
