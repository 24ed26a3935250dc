/*
 * Drives the wizard from outside, through the X server. PressEscapeIn, ClickOn and PressCloseBoxOf
 * each open their own display connection, find the target's top-level X window, send their events,
 * sync so the server has queued them, and close again. DialogAnswers polls the GLib main loop
 * every 20 ms for a mapped modal GTK window. When a new one appears, it records the title and
 * button labels and types that dialog's answer. Fail turns GTK, GDK and GObject warnings and
 * critical messages into test failures once FailOnToolkitWarnings installs it as their handler.
 */
#include "wizard_native.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>

#include <utility>

namespace {

// Any level without the critical bit is labelled a warning, and a null domain prints as nothing.
void Fail(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    ADD_FAILURE() << (domain ? domain : "")
                  << ((level & G_LOG_LEVEL_CRITICAL) ? " critical: " : " warning: ") << message;
}

::Window XidOf(wxWindow* window) {
    // Focus goes to the top-level window's GDK window, not to the control, because only top-level
    // windows take the X input focus here.
    GtkWidget* top = static_cast<GtkWidget*>(wxGetTopLevelParent(window)->GetHandle());
    return gdk_x11_window_get_xid(gtk_widget_get_window(top));
}

// The middle of the client area in client coordinates, for example (100, 15) for a 200 by 30
// client; Approach converts it to screen coordinates.
wxPoint Centre(wxWindow* window) {
    const wxSize size = window->GetClientSize();
    return wxPoint(size.x / 2, size.y / 2);
}

// Focus on window's top-level window and the pointer on at; returns the display connection,
// which the caller closes.
Display* Approach(wxWindow* window, const wxPoint& at) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) return NULL;
    XSetInputFocus(display, XidOf(window), RevertToPointerRoot, CurrentTime);
    const wxPoint point = window->ClientToScreen(at);
    // Screen -1 tells XTest to use the screen the pointer is on now.
    XTestFakeMotionEvent(display, -1, point.x, point.y, CurrentTime);
    XSync(display, False);
    return display;
}

// Presses and releases keysym, with Shift when the key's first level does not give it.
void Stroke(Display* display, KeySym symbol, const std::vector<KeySym>& modifiers) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    std::vector<KeySym> held = modifiers;
    // A keysym that needs Shift is not on its key's first level: for 'A', XKeysymToKeycode finds
    // the a key, whose level 0 is 'a', so Shift is held.
    if (XkbKeycodeToKeysym(display, code, 0, 0) != symbol) held.push_back(XK_Shift_L);
    for (KeySym modifier : held)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    // Modifiers are released in the reverse order of their presses.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
}

// One answer's entry: quoted text, typed; or a key with "ctrl+", "alt+" or "shift+" before it.
void Type(Display* display, const std::string& entry) {
    // An entry such as "\"/tmp/x\"" types '/', 't', 'm', 'p', '/', 'x' one stroke each, with no
    // modifiers but the Shift that Stroke adds.
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
        for (char c : entry.substr(1, entry.size() - 2)) {
            const char name[2] = {c, 0};
            KeySym symbol = XStringToKeysym(name);
            // For example, '/' has no keysym named "/" but is keysym 0x2f.
            if (symbol == NoSymbol)
                symbol = static_cast<unsigned char>(c);  // punctuation: Latin-1 keysyms
            Stroke(display, symbol, {});
        }
        return;
    }
    std::vector<KeySym> modifiers;
    std::string key = entry;
    const std::pair<const char*, KeySym> kModifiers[] = {
        {"ctrl+", XK_Control_L}, {"alt+", XK_Alt_L}, {"shift+", XK_Shift_L}};
    // Prefixes are stripped until none is left, so modifiers are held in the order written:
    // "ctrl+alt+x" holds Control, then Alt, and presses x.
    for (bool found = true; found;) {
        found = false;
        for (const auto& modifier : kModifiers) {
            if (key.rfind(modifier.first, 0) == 0) {
                modifiers.push_back(modifier.second);
                key = key.substr(std::string(modifier.first).size());
                found = true;
            }
        }
    }
    Stroke(display, XStringToKeysym(key.c_str()), modifiers);
}

// The modal dialog on screen, if any.
GtkWindow* ShownDialog() {
    GtkWindow* shown = NULL;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != NULL; it = it->next) {
        GtkWindow* window = GTK_WINDOW(it->data);
        // When several modal windows are mapped, the last one in the toplevel list is taken.
        if (gtk_window_get_modal(window) && gtk_widget_get_mapped(GTK_WIDGET(window)))
            shown = window;
    }
    g_list_free(windows);
    return shown;
}

// Adds the labels of the buttons within widget to labels, in the order they are laid out.
void AddButtonLabel(GtkWidget* widget, gpointer labels) {
    // A labelled button is recorded without looking inside it; a button without label text is
    // searched as a container, and gtk_container_forall also reaches internal children.
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != NULL)
        static_cast<std::vector<std::string>*>(labels)->push_back(
            gtk_button_get_label(GTK_BUTTON(widget)));
    else if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), AddButtonLabel, labels);
}

}  // namespace

DialogAnswers::DialogAnswers(std::vector<std::vector<std::string>> answers)
    : m_answers(std::move(answers)) {
    // The timeout also fires inside a dialog's nested modal loop, which is what lets answers be
    // typed while that dialog blocks the program.
    m_source = g_timeout_add(20, reinterpret_cast<GSourceFunc>(&DialogAnswers::Poll), this);
}

DialogAnswers::~DialogAnswers() {
    // Removing the source keeps Poll from running on a destroyed object.
    g_source_remove(m_source);
}

int DialogAnswers::Poll(void* self) {
    DialogAnswers& answers = *static_cast<DialogAnswers*>(self);
    GtkWindow* dialog = ShownDialog();
    if (dialog == NULL || dialog == answers.m_answering || answers.Left() == 0) {
        // m_answering is cleared only when no modal dialog is shown, so a dialog that reappears
        // later is answered again.
        if (dialog == NULL) answers.m_answering = nullptr;
        return G_SOURCE_CONTINUE;
    }
    Display* display = XOpenDisplay(NULL);
    // When no connection opens, nothing is recorded and the same dialog is tried on the next tick.
    if (display == NULL) return G_SOURCE_CONTINUE;
    const char* title = gtk_window_get_title(dialog);
    // The count of titles chooses the answer, so the n-th dialog answered gets m_answers[n - 1].
    answers.m_titles.push_back(title ? title : "");
    answers.m_buttons.emplace_back();
    AddButtonLabel(GTK_WIDGET(dialog), &answers.m_buttons.back());
    answers.m_answering = dialog;
    // GTK's own connection is synced first, so the dialog's window exists on the server before
    // this second connection focuses it.
    gdk_display_sync(gdk_display_get_default());  // the dialog's window is on the server
    XSetInputFocus(display, gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(dialog))),
                   RevertToPointerRoot, CurrentTime);
    for (const std::string& entry : answers.m_answers[answers.m_titles.size() - 1])
        Type(display, entry);
    XSync(display, False);
    XCloseDisplay(display);
    return G_SOURCE_CONTINUE;
}

void FailOnToolkitWarnings() {
    const GLogLevelFlags levels = GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
    for (const char* domain : {"Gtk", "Gdk", "GLib-GObject"})
        g_log_set_handler(domain, levels, Fail, NULL);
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

void PressCloseBoxOf(wxWindow* window) {
    Display* display = XOpenDisplay(NULL);
    ASSERT_NE(nullptr, display);
    // A ClientMessage of type WM_PROTOCOLS carrying WM_DELETE_WINDOW, sent to the window with an
    // empty event mask, reaches the client that created it, as a window manager's close request
    // does.
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = XidOf(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
}

void ClickOn(wxWindow* window) {
    ClickOn(window, Centre(window));
}

void ClickOn(wxWindow* window, const wxPoint& at) {
    Display* display = Approach(window, at);
    ASSERT_NE(nullptr, display);
    // Button 1 is pressed and released at the point Approach moved the pointer to.
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}
