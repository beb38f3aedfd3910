// The program's window under Windows, where GLUT is the whole windowing system the program
// sees: its full screen covers the window's monitor, it keeps the window's rectangle meanwhile
// and puts it back after, and it knows the state because nothing else changes it.
#include <windows.h>

#include <GL/freeglut.h>

#include "app/window_system.h"

namespace {

HWND programWindow() {
    return WindowFromDC(wglGetCurrentDC());
}

}  // namespace

namespace window_system {

Shown shown() {
    return {{glutGet(GLUT_WINDOW_X), glutGet(GLUT_WINDOW_Y), glutGet(GLUT_WINDOW_WIDTH),
             glutGet(GLUT_WINDOW_HEIGHT)},
            glutGet(GLUT_FULL_SCREEN) != 0};
}

// freeglut covers the monitor the window overlaps most, which is `monitorOf` the window.
void enterFullScreen(const Rect&) {
    glutFullScreen();
}

void leaveFullScreen(const Rect&) {
    glutLeaveFullScreen();
}

// Moves place the frame: the client area lies inside it.
void moveWindow(int32_t x, int32_t y) {
    const HWND window = programWindow();
    RECT frame{};
    POINT client{0, 0};
    GetWindowRect(window, &frame);
    ClientToScreen(window, &client);
    SetWindowPos(window, nullptr, x - (client.x - frame.left), y - (client.y - frame.top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect monitorOf(const Rect& area) {
    const RECT bounds{area.x, area.y, area.x + area.width, area.y + area.height};
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoA(MonitorFromRect(&bounds, MONITOR_DEFAULTTONEAREST), &info)) {
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    const RECT& monitor = info.rcMonitor;
    return {monitor.left, monitor.top, monitor.right - monitor.left, monitor.bottom - monitor.top};
}

}  // namespace window_system
