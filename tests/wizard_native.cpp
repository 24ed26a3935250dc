#include "wizard_native.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>

namespace {

void Fail(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    ADD_FAILURE() << (domain ? domain : "") << ((level & G_LOG_LEVEL_CRITICAL) ? " critical: " : " warning: ")
                  << message;
}

wxPoint Centre(wxWindow* window) {
    const wxSize size = window->GetClientSize();
    return wxPoint(size.x / 2, size.y / 2);
}

// Focus on window's top-level window and the pointer on at; returns the display connection,
// which the caller closes.
Display* Approach(wxWindow* window, const wxPoint& at) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) return NULL;
    GtkWidget* top = static_cast<GtkWidget*>(wxGetTopLevelParent(window)->GetHandle());
    XSetInputFocus(display, gdk_x11_window_get_xid(gtk_widget_get_window(top)), RevertToPointerRoot,
                   CurrentTime);
    const wxPoint point = window->ClientToScreen(at);
    XTestFakeMotionEvent(display, -1, point.x, point.y, CurrentTime);
    XSync(display, False);
    return display;
}

}  // namespace

void FailOnToolkitWarnings() {
    const GLogLevelFlags levels = GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
    for (const char* domain : {"Gtk", "Gdk", "GLib-GObject"}) g_log_set_handler(domain, levels, Fail, NULL);
}

void PressEscapeIn(wxWindow* window) {
    Display* display = Approach(window, Centre(window));
    ASSERT_NE(nullptr, display);
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    XTestFakeKeyEvent(display, escape, True, CurrentTime);
    XTestFakeKeyEvent(display, escape, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

void ClickOn(wxWindow* window) { ClickOn(window, Centre(window)); }

void ClickOn(wxWindow* window, const wxPoint& at) {
    Display* display = Approach(window, at);
    ASSERT_NE(nullptr, display);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}
