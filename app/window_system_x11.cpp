// The program's window under X11, through freeglut's own connection: GLUT's GL context is
// current on the window for the life of the program. Full screen is the window manager's where
// it announces that it switches it (EWMH); elsewhere the program takes the monitor itself, with
// a window that the manager ignores.
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "app/window_system.h"

namespace {

using window_system::Rect;

// The client messages that EWMH window managers take as requests about a window.
constexpr long kStateRemove = 0;
constexpr long kStateAdd = 1;
constexpr long kSourceApplication = 1;
// How long a window manager may take to let the window go, or to show it again.
constexpr auto kHandOverTime = std::chrono::seconds(2);

struct ProgramWindow {
    Display* display;
    Window window;
};

ProgramWindow programWindow() {
    return {glXGetCurrentDisplay(), glXGetCurrentDrawable()};
}

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

// The 32-bit items of a property of `type`; empty where the window lacks it.
std::vector<unsigned long> longProperty(Display* display, Window window, const char* name,
                                        Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, atom(display, name), 0, 64, False, type, &actualType,
                           &format, &count, &remaining, &data) == Success &&
        actualType == type && format == 32) {
        const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return items;
}

int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

// Runs `request` on a window that may have gone meanwhile, whose errors Xlib's own handler
// would make fatal.
template <typename Request>
auto ignoringErrors(Display* display, Request request) {
    XSync(display, False);
    const auto previous = XSetErrorHandler(ignoreXError);
    const auto result = request();
    XSync(display, False);
    XSetErrorHandler(previous);
    return result;
}

bool listsAtom(Display* display, Window window, const char* property, const char* name) {
    const Atom wanted = atom(display, name);
    const auto items = longProperty(display, window, property, XA_ATOM);
    return std::find(items.begin(), items.end(), wanted) != items.end();
}

bool managerSupports(Display* display, const char* name) {
    return listsAtom(display, DefaultRootWindow(display), "_NET_SUPPORTED", name);
}

// A live _NET_SUPPORTING_WM_CHECK window, and _NET_WM_STATE_FULLSCREEN among what the manager
// supports. Asked at every switch: a window manager can come or go while the program runs, and
// one that has ended leaves its announcement on the root, naming a window that is gone.
bool managerSwitchesFullScreen(Display* display) {
    const Window root = DefaultRootWindow(display);
    const auto check = longProperty(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.size() != 1) return false;
    const auto self = ignoringErrors(display, [&] {
        return longProperty(display, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    });
    return self.size() == 1 && self[0] == check[0] &&
           managerSupports(display, "_NET_WM_STATE_FULLSCREEN");
}

// A request about the window to the window manager, as a pager or the window's menu sends it.
void askWindowManager(const ProgramWindow& program, const char* message,
                      std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = program.window;
    event.xclient.message_type = atom(program.display, message);
    event.xclient.format = 32;
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    XSendEvent(program.display, DefaultRootWindow(program.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

Window parentOf(Display* display, Window window) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
    if (children != nullptr) XFree(children);
    return parent;
}

XWindowAttributes attributesOf(Display* display, Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return attributes;
}

bool ignoredByManager(const ProgramWindow& program) {
    return attributesOf(program.display, program.window).override_redirect;
}

void setIgnoredByManager(const ProgramWindow& program, bool ignored) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = ignored;
    XChangeWindowAttributes(program.display, program.window, CWOverrideRedirect, &attributes);
}

// Polls the server, for at most kHandOverTime, until `done` holds.
template <typename Condition>
void waitFor(Display* display, Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + kHandOverTime;
    for (;;) {
        XSync(display, False);
        if (done() || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ICCCM 4.1.4: a withdrawn window is back on the root, with no WM_STATE or a withdrawn one.
bool withdrawn(const ProgramWindow& program) {
    constexpr unsigned long kWithdrawnState = 0;
    const auto state = longProperty(program.display, program.window, "WM_STATE",
                                    atom(program.display, "WM_STATE"));
    return parentOf(program.display, program.window) == DefaultRootWindow(program.display) &&
           (state.empty() || state[0] == kWithdrawnState);
}

// The keyboard focus, so that F11 and Esc keep reaching the window: a window the manager
// ignores gets none from it, and one it takes in again may get none (twm gives it to the window
// under the pointer). The window may have gone from view meanwhile, which X answers with an
// error.
void takeFocus(const ProgramWindow& program) {
    waitFor(program.display,
            [&] { return attributesOf(program.display, program.window).map_state == IsViewable; });
    ignoringErrors(program.display, [&] {
        return XSetInputFocus(program.display, program.window, RevertToParent, CurrentTime);
    });
}

// Xinerama's screens: the server makes them from RandR's monitors, among them those that
// `xrandr --setmonitor` makes, and _NET_WM_FULLSCREEN_MONITORS counts in them.
std::vector<Rect> xineramaScreens(Display* display) {
    std::vector<Rect> screens;
    int event = 0, error = 0, count = 0;
    if (!XineramaQueryExtension(display, &event, &error) || !XineramaIsActive(display)) {
        return screens;
    }
    XineramaScreenInfo* info = XineramaQueryScreens(display, &count);
    if (info == nullptr) return screens;
    for (int i = 0; i < count; ++i) {
        screens.push_back({info[i].x_org, info[i].y_org, info[i].width, info[i].height});
    }
    XFree(info);
    return screens;
}

std::optional<long> xineramaIndex(Display* display, const Rect& monitor) {
    const std::vector<Rect> screens = xineramaScreens(display);
    const auto found = std::find(screens.begin(), screens.end(), monitor);
    if (found == screens.end()) return std::nullopt;
    return found - screens.begin();
}

// Xinerama's screens, else the whole screen as one.
std::vector<Rect> monitors(Display* display) {
    std::vector<Rect> found = xineramaScreens(display);
    if (found.empty()) {
        const int screen = DefaultScreen(display);
        found.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
    }
    return found;
}

// How far a point lies outside a span: 0 inside it.
int64_t outside(int64_t point, int64_t start, int64_t length) {
    if (point < start) return start - point;
    if (point >= start + length) return point - (start + length - 1);
    return 0;
}

void askForFullScreen(const ProgramWindow& program, const Rect& monitor) {
    Display* display = program.display;
    if (managerSupports(display, "_NET_WM_FULLSCREEN_MONITORS")) {
        if (const std::optional<long> index = xineramaIndex(display, monitor)) {
            askWindowManager(program, "_NET_WM_FULLSCREEN_MONITORS",
                             {*index, *index, *index, *index, kSourceApplication});
        }
    }
    askWindowManager(program, "_NET_WM_STATE",
                     {kStateAdd, static_cast<long>(atom(display, "_NET_WM_STATE_FULLSCREEN")), 0,
                      kSourceApplication});
}

// The monitors named for full screen go with it, or a switch the manager makes later would
// use them wherever the window is.
void askToLeaveFullScreen(const ProgramWindow& program) {
    Display* display = program.display;
    XDeleteProperty(display, program.window, atom(display, "_NET_WM_FULLSCREEN_MONITORS"));
    askWindowManager(program, "_NET_WM_STATE",
                     {kStateRemove, static_cast<long>(atom(display, "_NET_WM_STATE_FULLSCREEN")), 0,
                      kSourceApplication});
}

Bool isKeyOnRoot(Display*, XEvent* event, XPointer) {
    return (event->type == KeyPress || event->type == KeyRelease) &&
           event->xkey.window == event->xkey.root;
}

// Holds the keyboard while the window is out of sight between the window manager and the
// program, and hands what was typed meanwhile to the window after: a press made during a switch
// still counts.
class KeyboardHold {
public:
    explicit KeyboardHold(const ProgramWindow& program) : program_(program) {
        XGrabKeyboard(program.display, DefaultRootWindow(program.display), False, GrabModeAsync,
                      GrabModeAsync, CurrentTime);
    }
    ~KeyboardHold() {
        XUngrabKeyboard(program_.display, CurrentTime);
        XSync(program_.display, False);
        std::vector<XEvent> typed;
        XEvent event;
        while (XCheckIfEvent(program_.display, &event, isKeyOnRoot, nullptr))
            typed.push_back(event);
        for (auto key = typed.rbegin(); key != typed.rend(); ++key) {
            key->xkey.window = program_.window;
            XPutBackEvent(program_.display, &*key);
        }
    }
    KeyboardHold(const KeyboardHold&) = delete;
    KeyboardHold& operator=(const KeyboardHold&) = delete;

private:
    ProgramWindow program_;
};

// Where no window manager switches full screen, the window leaves the manager's hands
// (withdrawn, and once let go made one it ignores), so that no frame, title bar, border or tile
// stays over the monitor; then it covers the monitor, on top.
void takeMonitor(const ProgramWindow& program, const Rect& monitor) {
    const KeyboardHold hold(program);
    if (!ignoredByManager(program)) {
        XWithdrawWindow(program.display, program.window, DefaultScreen(program.display));
        waitFor(program.display, [&] { return withdrawn(program); });
        setIgnoredByManager(program, true);
    }
    XWindowChanges place{};
    place.x = monitor.x;
    place.y = monitor.y;
    place.width = monitor.width;
    place.height = monitor.height;
    XConfigureWindow(program.display, program.window,
                     CWX | CWY | CWWidth | CWHeight | CWBorderWidth, &place);
    XMapRaised(program.display, program.window);
    takeFocus(program);
}

// Asks that the client area itself be placed at (x, y) (StaticGravity, ICCCM 4.1.2.3), not the
// frame around it, for the window manager's next placement and the moves after.
void placeClientArea(const ProgramWindow& program, int32_t x, int32_t y) {
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(program.display, program.window, &hints, &supplied);
    hints.flags |= USPosition | PWinGravity;
    hints.x = x;
    hints.y = y;
    hints.win_gravity = StaticGravity;
    XSetWMNormalHints(program.display, program.window, &hints);
    XMoveWindow(program.display, program.window, x, y);
}

// An ordinary window again, at `area` while hidden; the window manager takes it in there, or
// lays it out in its tile.
void giveMonitorBack(const ProgramWindow& program, const Rect& area) {
    const KeyboardHold hold(program);
    XUnmapWindow(program.display, program.window);
    XResizeWindow(program.display, program.window, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(area.height));
    placeClientArea(program, area.x, area.y);
    setIgnoredByManager(program, false);
    XMapWindow(program.display, program.window);
    takeFocus(program);
}

}  // namespace

namespace window_system {

// The window's attributes, asked once a look, give both its size and whether the program
// holds it full screen itself.
Shown shown() {
    const ProgramWindow program = programWindow();
    const XWindowAttributes attributes = attributesOf(program.display, program.window);
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(program.display, program.window, attributes.root, 0, 0, &x, &y, &child);
    return {{x, y, attributes.width, attributes.height},
            attributes.override_redirect || listsAtom(program.display, program.window,
                                                      "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN")};
}

void enterFullScreen(const Rect& monitor) {
    const ProgramWindow program = programWindow();
    if (!ignoredByManager(program) && managerSwitchesFullScreen(program.display)) {
        askForFullScreen(program, monitor);
    } else {
        takeMonitor(program, monitor);
    }
    XFlush(program.display);
}

// Whoever made the window full screen ends it: the window manager restores the window itself.
void leaveFullScreen(const Rect& area) {
    const ProgramWindow program = programWindow();
    if (ignoredByManager(program)) {
        giveMonitorBack(program, area);
    } else {
        askToLeaveFullScreen(program);
    }
    XFlush(program.display);
}

void moveWindow(int32_t x, int32_t y) {
    const ProgramWindow program = programWindow();
    placeClientArea(program, x, y);
    XFlush(program.display);
}

// The distance from the centre to each monitor, squared; inside one it is 0, and the first
// such monitor wins.
Rect monitorOf(const Rect& area) {
    const int64_t centreX = area.x + int64_t{area.width} / 2;
    const int64_t centreY = area.y + int64_t{area.height} / 2;
    const std::vector<Rect> found = monitors(programWindow().display);
    Rect nearest = found.front();
    int64_t nearestDistance = std::numeric_limits<int64_t>::max();
    for (const Rect& monitor : found) {
        const int64_t dx = outside(centreX, monitor.x, monitor.width);
        const int64_t dy = outside(centreY, monitor.y, monitor.height);
        if (dx * dx + dy * dy < nearestDistance) {
            nearest = monitor;
            nearestDistance = dx * dx + dy * dy;
        }
    }
    return nearest;
}

}  // namespace window_system
