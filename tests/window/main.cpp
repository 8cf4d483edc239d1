// Entry point of the tests that show the editor in a real window. They run
// under a virtual X display (Xvfb). The framework installs an X error handler
// only in stand-alone applications; without one, Xlib's default handler ends
// the whole process on the first protocol error, so one is installed here
// before the framework opens its display.

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool, ...) clash with it.
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

#include <X11/Xproto.h>

namespace zavtest
{
std::atomic<int> xErrorCount { 0 };
}

namespace
{
// Counts and reports errors, except those from the framework's reading and
// writing of properties that only a window manager defines (BadAtom on
// GetProperty and ChangeProperty): a bare virtual display has no such atoms.
int countXError (Display* display, XErrorEvent* event)
{
    if (event->error_code == BadAtom
        && (event->request_code == X_GetProperty || event->request_code == X_ChangeProperty))
        return 0;

    char text[256] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error: %s (request %d.%d)\n", text, (int) event->request_code, (int) event->minor_code);
    ++zavtest::xErrorCount;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (countXError);
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
