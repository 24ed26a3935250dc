// What the wizard's test needs below the toolkit: GTK's own warnings as test failures, a notebook
// page change by the path a tab click takes, and real input through the X server (XTest), which
// reaches the program only when the toolkit reads its events. Kept apart from the test itself:
// GTK's headers declare a g_log of their own.
#pragma once

#include <wx/gdicmn.h>

class wxWindow;

// GTK, GDK and GObject warnings and critical messages fail the running test.
void FailOnToolkitWarnings();

// Gives the top-level window of window the X input focus and puts the pointer on window's
// centre (or on the point at, in window's coordinates); then presses and releases Escape, or
// clicks the first mouse button. The X server has queued the events when these return.
void PressEscapeIn(wxWindow* window);
void ClickOn(wxWindow* window);
void ClickOn(wxWindow* window, const wxPoint& at);
