/*
 * Helps a test find another process's top-level window on an X server, read its geometry, frame,
 * properties and pixels, and drive it with window-manager requests and XTEST input.
 * `waitForManagedWindow` walks the window tree from root through `findManagedWindow`, which asks
 * `isManagedWindowOf` about each window. That check matches the owner through `_NET_WM_PID` or the
 * X-Resource client id, then asks whether a window manager has taken the window in. Nothing
 * listens for events: every wait re-queries the server through `waitUntil` until a condition
 * holds. Each call that changes state ends with `XSync`, so the server has handled it before the
 * function returns. `XConnection` installs a process-wide error handler, so a window that vanishes
 * mid-query makes calls fail instead of aborting.
 */
#include "tests/support/x_window.h"

#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>

#include "tests/support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;

// `XSync` blocks until the server has processed every request sent so far; `False` keeps already
// queued events rather than discarding them.
void flush(Display* display) {
    XSync(display, False);
}

// A window can go between finding it and asking about it (the program under test exits);
// the reply then says so, and Xlib's default handler would end the test program instead.
int ignoreXError(Display*, XErrorEvent*) {
    // Returning normally drops the error, so the Xlib call that caused it reports failure to its
    // caller instead.
    return 0;
}

// The 32-bit items of a property, or nothing where the window lacks it.
std::vector<long> longProperty(Display* display, Window window, const char* name) {
    // Reads at most 64 32-bit items, which covers the short lists queried here. Xlib hands
    // format-32 data back as an array of C `long`, hence the cast below.
    const Atom property = XInternAtom(display, name, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(display, window, property, 0, 64, False, AnyPropertyType, &type, &format,
                           &count, &remaining, &data) == Success &&
        format == 32) {
        const long* values = reinterpret_cast<const long*>(data);
        items.assign(values, values + count);
    }
    // Xlib may allocate `data` even when the format check fails, so it is freed on every path.
    if (data != nullptr) XFree(data);
    return items;
}

bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// The window's top-level ancestor: the window manager's frame, or the window itself.
Window topLevel(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    // Climbs until the parent is root; `None` means the query failed (the window went), and the
    // last window reached is returned.
    for (Window parent; (parent = parentOf(display, window)) != root && parent != None;) {
        window = parent;
    }
    return window;
}

std::optional<FrameExtents> announcedFrameExtents(Display* display, Window window) {
    const std::vector<long> extents = longProperty(display, window, "_NET_FRAME_EXTENTS");
    // EWMH orders the four values as left, right, top, bottom, matching `FrameExtents`; any other
    // count counts as unset.
    if (extents.size() != 4) return std::nullopt;
    return FrameExtents{static_cast<int>(extents[0]), static_cast<int>(extents[1]),
                        static_cast<int>(extents[2]), static_cast<int>(extents[3])};
}

// freeglut sets no _NET_WM_PID where no window manager announces EWMH support; the server
// itself then tells which process made the window (X-Resource).
pid_t creatorOf(Display* display, Window window) {
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    pid_t creator = -1;
    // Keeps the last positive pid among the returned ids, and returns -1 when the query fails or
    // yields none.
    if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
        for (long i = 0; i < count; ++i) {
            const pid_t pid = XResGetClientPid(&values[i]);
            if (pid > 0) creator = pid;
        }
        XResClientIdsDestroy(count, values);
    }
    return creator;
}

bool belongsTo(Display* display, Window window, pid_t pid) {
    const std::vector<long> owner = longProperty(display, window, "_NET_WM_PID");
    // When `_NET_WM_PID` exists it decides alone: exactly one item, equal to `pid`.
    if (!owner.empty()) return owner.size() == 1 && owner[0] == pid;
    // Without it, only windows carrying `WM_NORMAL_HINTS` fall back to the server's record of the
    // creating process.
    return !longProperty(display, window, "WM_NORMAL_HINTS").empty() &&
           creatorOf(display, window) == pid;
}

// Whether the window manager lists `name` among what it supports (i3 sets no frame extents).
bool rootSupports(Display* display, const char* name) {
    const long wanted = static_cast<long>(XInternAtom(display, name, False));
    const std::vector<long> supported =
        longProperty(display, DefaultRootWindow(display), "_NET_SUPPORTED");
    return std::find(supported.begin(), supported.end(), wanted) != supported.end();
}

// Taken in: framed, with WM_STATE and, where the window manager announces itself, the frame
// extents set; or at the top with no window manager to frame it.
bool isManagedWindowOf(Display* display, Window window, pid_t pid) {
    // The cheap viewable and owner checks come first; a direct child of root is treated as
    // unframed and accepted without `WM_STATE`.
    if (!isViewable(display, window) || !belongsTo(display, window, pid)) return false;
    if (parentOf(display, window) == DefaultRootWindow(display)) return true;
    // When the window manager lists `_NET_FRAME_EXTENTS` in `_NET_SUPPORTED`, the window must
    // carry them before it counts as taken in.
    return !longProperty(display, window, "WM_STATE").empty() &&
           (announcedFrameExtents(display, window).has_value() ||
            !rootSupports(display, "_NET_FRAME_EXTENTS"));
}

void sendToRoot(Display* display, Window window, const char* type, long first, long second) {
    // Sent to root with the substructure masks, as EWMH requires, so the window manager rather
    // than the client receives it; `window` names the client the request is about.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    event.xclient.data.l[3] = 1;  // from an ordinary application
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// The window manager reparents clients into frames, so the client is not a child of root.
Window findManagedWindow(Display* display, Window parent, pid_t pid) {
    Window root = None, grandparent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &grandparent, &children, &count) == 0) return None;
    Window found = None;
    // Depth first over `XQueryTree`'s bottom-to-top stacking order; a match ends the search, and a
    // matching window's own children are not searched.
    for (unsigned i = 0; i < count && found == None; ++i) {
        found = isManagedWindowOf(display, children[i], pid)
                    ? children[i]
                    : findManagedWindow(display, children[i], pid);
    }
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

Window parentOf(Display* display, Window window) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    // `None` both when the query fails and when `window` is root itself.
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
    if (children != nullptr) XFree(children);
    return parent;
}

XConnection::XConnection(const std::string& displayName) {
    // Installed before opening so that errors during setup are also swallowed; the handler is
    // global to the process, not to this connection.
    XSetErrorHandler(ignoreXError);
    display_ = XOpenDisplay(displayName.c_str());
    if (display_ == nullptr) return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // `canFakeInput_` stays false when the display could not be opened.
    canFakeInput_ = XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor) != 0;
}

XConnection::~XConnection() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

std::ostream& operator<<(std::ostream& out, const WindowRect& rect) {
    // Prints width x height + x + y, for example `640x480+10+20`.
    return out << rect.width << "x" << rect.height << "+" << rect.x << "+" << rect.y;
}

Window waitForManagedWindow(Display* display, pid_t pid, std::chrono::milliseconds timeout) {
    Window window = None;
    waitUntil(timeout, [&] {
        // Searches the whole tree again on each poll, since framing can reparent the window
        // between polls.
        window = findManagedWindow(display, DefaultRootWindow(display), pid);
        return window != None;
    });
    return window;
}

WindowRect clientGeometry(Display* display, Window window) {
    XWindowAttributes attributes;
    int x = 0, y = 0;
    Window child = None;
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        !XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child)) {
        return {};
    }
    return {x, y, attributes.width, attributes.height};
}

WindowRect waitForGeometry(Display* display, Window window, const WindowRect& expected,
                           std::chrono::milliseconds timeout, std::chrono::milliseconds settle) {
    WindowRect seen;
    std::optional<Clock::time_point> matchingSince;
    waitUntil(timeout, [&] {
        seen = clientGeometry(display, window);
        const auto now = Clock::now();
        // Any mismatch restarts the run. With a settle of 250 ms, a match at 100 ms, a miss at 200
        // ms and a match again at 300 ms means it returns true at 550 ms at the earliest.
        if (seen != expected)
            matchingSince.reset();
        else if (!matchingSince)
            matchingSince = now;
        return matchingSince && now - *matchingSince >= settle;
    });
    // On timeout this is the last geometry seen, which may differ from `expected`, so callers
    // compare it themselves.
    return seen;
}

WindowRect waitForSettledGeometry(Display* display, Window window,
                                  std::chrono::milliseconds timeout,
                                  std::chrono::milliseconds settle) {
    WindowRect last = clientGeometry(display, window);
    // The clock starts at the call, so a window that never moves is reported after `settle`.
    auto stableSince = Clock::now();
    waitUntil(timeout, [&] {
        const WindowRect seen = clientGeometry(display, window);
        const auto now = Clock::now();
        if (seen != last) {
            last = seen;
            stableSince = now;
        }
        // On timeout this returns the latest geometry, even if it was still changing.
        return now - stableSince >= settle;
    });
    return last;
}

std::optional<FrameExtents> frameExtents(Display* display, Window window) {
    if (const auto announced = announcedFrameExtents(display, window)) return announced;
    const WindowRect client = clientGeometry(display, window);
    const Window top = topLevel(display, window);
    const WindowRect inner = clientGeometry(display, top);
    XWindowAttributes attributes;
    // A zero width from `clientGeometry` means that window has gone.
    if (client.width == 0 || inner.width == 0 || !XGetWindowAttributes(display, top, &attributes)) {
        return std::nullopt;
    }
    // A move places the frame's outer corner, outside its border.
    const int border = attributes.border_width;
    const WindowRect frame{inner.x - border, inner.y - border, inner.width + 2 * border,
                           inner.height + 2 * border};
    // For example, client at (105,130) 640x480 with the top level at (100,100) 650x515 and border
    // 2 gives frame (98,98) 654x519, so left 7, right 7, top 32, bottom 7.
    const int left = client.x - frame.x, above = client.y - frame.y;
    return FrameExtents{left, frame.width - client.width - left, above,
                        frame.height - client.height - above};
}

bool windowManagerAnnounced(Display* display) {
    const std::vector<long> check =
        longProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK");
    XWindowAttributes attributes;
    // The named window must still answer, so a stale id left by a window manager that has exited
    // counts as unannounced.
    return check.size() == 1 && check[0] != None &&
           XGetWindowAttributes(display, static_cast<Window>(check[0]), &attributes) != 0;
}

bool windowManagerSwitchesFullScreen(Display* display) {
    return windowManagerAnnounced(display) && rootSupports(display, "_NET_WM_STATE_FULLSCREEN");
}

void toggleFullScreenFromOutside(Display* display, Window window) {
    // `2` is the EWMH toggle action in `data.l[0]`; the state atom goes in `data.l[1]`.
    constexpr long kToggle = 2;
    sendToRoot(display, window, "_NET_WM_STATE", kToggle,
               static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False)));
    flush(display);
}

void closeFromOutside(Display* display, Window window) {
    if (windowManagerAnnounced(display) && rootSupports(display, "_NET_CLOSE_WINDOW")) {
        // Data holds the timestamp in `l[0]` and the source indication 1 in `l[1]`, as
        // `_NET_CLOSE_WINDOW` expects.
        sendToRoot(display, window, "_NET_CLOSE_WINDOW", CurrentTime, 1);
    } else {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the message to the client that created
        // `window`.
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    flush(display);
}

std::optional<std::string> textProperty(Display* display, Window window, const char* name) {
    const Atom property = XInternAtom(display, name, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> text;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &remaining, &data) == Success &&
        type != None && format == 8) {
        text = std::string(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    return text;
}

bool focusWindow(Display* display, Window window, std::chrono::milliseconds timeout) {
    return waitUntil(timeout, [&] {
        // The request is repeated on every poll, since a window manager may move the focus away
        // after an earlier request.
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        flush(display);
        Window focused = None;
        int revertTo = 0;
        XGetInputFocus(display, &focused, &revertTo);
        return focused == window;
    });
}

std::vector<Window> waitForWindowsTitled(Display* display, const std::string& title,
                                         std::chrono::milliseconds timeout) {
    std::vector<Window> found;
    // `found` keeps the latest result, so a timeout returns it empty.
    waitUntil(timeout, [&] { return !(found = viewableWindowsTitled(display, title)).empty(); });
    return found;
}

bool dismissDialog(Display* display, Window dialog, std::chrono::milliseconds timeout) {
    const auto gone = [&] { return !isViewable(display, dialog); };
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Return is pressed only once the dialog holds the focus, so the key cannot reach another
        // window.
        if (focusWindow(display, dialog, timeout)) pressKey(display, XK_Return);
        if (waitUntil(timeout, gone, std::chrono::milliseconds(10))) return true;
    }
    return false;
}

Picture grabPicture(Display* display, Window window) {
    XWindowAttributes attributes;
    // `XGetImage` needs a viewable window, so unmapped windows are turned away first.
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable) {
        return {};
    }
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    Picture picture;
    // Only the 8-8-8 true-colour layout of the test server is read; anything else is
    // reported as unreadable rather than misread.
    if (image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF) {
        picture.width = image->width;
        picture.height = image->height;
        picture.pixels.reserve(static_cast<size_t>(image->width) * image->height);
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                // Masking drops any bits above the 24 colour bits, so equal colours compare equal.
                picture.pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
            }
        }
    }
    XDestroyImage(image);
    return picture;
}

Picture waitForNewPicture(Display* display, Window window, const Picture& before,
                          std::chrono::milliseconds timeout) {
    Picture now;
    const bool changed = waitUntil(timeout, [&] {
        now = grabPicture(display, window);
        // A failed grab is empty and does not count as a change.
        return !now.empty() && now != before;
    });
    return changed ? now : Picture{};
}

void moveResizeWindow(Display* display, Window window, int x, int y, int width, int height) {
    XMoveResizeWindow(display, window, x, y, width, height);
    flush(display);
}

void pressKey(Display* display, KeySym key) {
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    // Press and release together make a complete key stroke.
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    flush(display);
}

void movePointer(Display* display, int rootX, int rootY) {
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    flush(display);
}

void pressButton(Display* display, unsigned button) {
    // Press and release are separate calls, so a test can move the pointer between them to drag.
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    flush(display);
}

void releaseButton(Display* display, unsigned button) {
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    flush(display);
}

namespace {

void collectWindowsTitled(Display* display, Window parent, const std::string& title,
                          std::vector<Window>& found) {
    // The window itself is checked before its children, root included. A window without `WM_NAME`
    // compares as an empty title.
    if (textProperty(display, parent, "WM_NAME").value_or("") == title &&
        isViewable(display, parent)) {
        found.push_back(parent);
    }
    Window root = None, grandparent = None, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &grandparent, &children, &count) == 0) return;
    // Searching goes on beneath a match, so a frame and its client both appear when both carry the
    // title.
    for (unsigned i = 0; i < count; ++i) collectWindowsTitled(display, children[i], title, found);
    if (children != nullptr) XFree(children);
}

}  // namespace

std::vector<Window> viewableWindowsTitled(Display* display, const std::string& title) {
    std::vector<Window> found;
    collectWindowsTitled(display, DefaultRootWindow(display), title, found);
    return found;
}

bool showsClearGrey(const Picture& picture) {
    return std::any_of(picture.pixels.begin(), picture.pixels.end(), [](uint32_t pixel) {
        const int red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
        // Only exact greys with all three channels equal count; an empty picture yields false.
        return red == green && green == blue && (red == 127 || red == 128);
    });
}
