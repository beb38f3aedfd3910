/*
 * Runs the program on freeglut: it sends display, reshape and key events to the global `theApp`,
 * and ignores mouse events. Two timers run side by side: one drives `theApp->tick()` every
 * `timerInterval`, and the other lets `ScreenModeWatch` look at the window every
 * `kLookMilliseconds`.
 */
#include <GL/freeglut.h>

#include "app/app.h"
#include "app/screen_mode.h"

namespace {

ScreenModeWatch screenModeWatch;

void onDisplay() {
    theApp->draw();
}

void onReshape(int width, int height) {
    theApp->reshape(width, height);
}

void onKeyboard(unsigned char key, int x, int y) {
    theApp->onKey(key & 0xFF, x, y);
}

void onSpecial(int key, int x, int y) {
    theApp->onSpecialKey(key, x, y);
}

void onTimer(int value) {
    theApp->tick();
    // This timer is re-armed only after the tick has run, so its period stretches by however long
    // the tick takes.
    glutTimerFunc(static_cast<unsigned>(timerInterval), onTimer, value);
}

// The screen-mode watch looks on a timer of its own, re-armed first so that its period holds.
void onScreenModeTimer(int value) {
    glutTimerFunc(ScreenModeWatch::kLookMilliseconds, onScreenModeTimer, value);
    screenModeWatch.look(*theApp, ScreenModeWatch::Clock::now());
}

// Overload resolution picks this one for the four-argument mouse callback and the two-int one for
// both motion callbacks.
void ignoreEvent(int, int, int, int) {}

void ignoreEvent(int, int) {}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    createApp();
    glutDisplayFunc(onDisplay);
    glutReshapeFunc(onReshape);
    glutMouseFunc(ignoreEvent);
    glutKeyboardFunc(onKeyboard);
    glutSpecialFunc(onSpecial);
    glutPassiveMotionFunc(ignoreEvent);
    glutMotionFunc(ignoreEvent);
    glutTimerFunc(static_cast<unsigned>(timerInterval), onTimer, 0);
    glutTimerFunc(ScreenModeWatch::kLookMilliseconds, onScreenModeTimer, 0);
    glutMainLoop();
    return 0;
}
