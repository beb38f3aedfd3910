#pragma once

#include <cstdint>

// The platform's verbs for the program's one window: full screen on a monitor and back, what
// the window shows, and the monitors. One implementation per windowing system, chosen by the
// build.
namespace window_system {

// A client area or a monitor, in root-window (screen) coordinates.
struct Rect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;

    bool operator==(const Rect& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    bool operator!=(const Rect& other) const { return !(*this == other); }
};

// What the user sees of the window: its client area, and whether it is full screen, whoever
// made it so (the program, the window manager, another client).
struct Shown {
    Rect area;
    bool fullScreen;
};

Shown shown();

// Makes the window cover `monitor` with nothing of the window manager's over it; again while
// full screen, moves it there.
void enterFullScreen(const Rect& monitor);

// Ends full screen. Where the window system keeps the window's place through full screen (an
// X window manager that switches full screen itself, freeglut on Windows), the window goes
// back there: where the user left it, or into its tile. Elsewhere its client area comes back
// at `area`.
void leaveFullScreen(const Rect& area);

// Moves the windowed window so that its client area's top left corner is at (x, y).
void moveWindow(int32_t x, int32_t y);

// The monitor of a window at `area`: on X11 the one holding its centre, else the nearest; on
// Windows the one it overlaps most, else the nearest.
Rect monitorOf(const Rect& area);

}  // namespace window_system
