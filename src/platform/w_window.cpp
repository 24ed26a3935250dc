/*
 * Keeps a process-wide table of registered classes and a set of live Window records, and hands out
 * each record's address as its HWND; every call checks the handle against that set before using
 * it. Stock icons, cursors and brushes are handles that point into constant tables, and ApplyClass
 * recognises them by address range when a window is created. CreateWindowExA needs a class
 * registered first and a display opened once through GTK. GTK's "destroy" signal removes and frees
 * a record, and SetVisible keeps WS_VISIBLE in the stored style in step with the widget.
 */
#include "platform/w_window.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/native.h"

namespace {

// ---- stock objects ----

struct StockIcon {
    // Resource number, compared with the value that MAKEINTRESOURCEA packed into the name pointer.
    WORD id;
    const char* name;  // GTK icon theme name, or GDK cursor name
};

// LoadIconA returns the address of an entry here as the HICON, and the ids are the IDI_ numbers.
const StockIcon kIcons[] = {
    {32512, "application-x-executable"}, {32513, "dialog-error"},       {32514, "dialog-question"},
    {32515, "dialog-warning"},           {32516, "dialog-information"},
};

// The ids overlap with kIcons, but the tables are separate, so IsIn still tells an icon handle
// from a cursor handle.
const StockIcon kCursors[] = {
    {32512, "default"}, {32513, "text"}, {32514, "wait"}, {32515, "crosshair"}, {32649, "pointer"},
};

struct Brush {
    double red, green, blue;
    bool paints;  // the null brush leaves the background as the theme draws it
};

// Indexed directly by the brush number, so the order must follow WHITE_BRUSH (0) to NULL_BRUSH
// (5).
const Brush kBrushes[] = {
    {1.0, 1.0, 1.0, true},       {0.753, 0.753, 0.753, true}, {0.502, 0.502, 0.502, true},
    {0.251, 0.251, 0.251, true}, {0.0, 0.0, 0.0, true},       {0.0, 0.0, 0.0, false},
};

// Matches only a numeric name with no instance: IDI_WARNING carries 32515 and finds
// "dialog-warning". The error is set only when the loop finds nothing.
template <size_t N>
const StockIcon* FindStock(const StockIcon (&table)[N], HINSTANCE instance, LPCSTR name) {
    if (instance == NULL && name != NULL && IS_INTRESOURCE(name)) {
        // IS_INTRESOURCE has already checked that the high bits are zero, so the WORD cast loses
        // nothing.
        const WORD id = WORD(reinterpret_cast<ULONG_PTR>(name));
        for (const StockIcon& entry : table)
            if (entry.id == id) return &entry;
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return NULL;
}

// True only when p is the address of something inside table; NULL and handles from anywhere else
// fail.
template <size_t N, class T>
bool IsIn(const T (&table)[N], const void* p) {
    return p >= static_cast<const void*>(table) && p < static_cast<const void*>(table + N);
}

// ---- classes and windows ----

struct WindowClass {
    // A copy, so the caller's name buffer need not outlive the registration.
    std::string name;
    HINSTANCE instance;
    // Icon, cursor and brush are stored as given and take effect only when they point into the
    // stock tables.
    HICON icon;
    HCURSOR cursor;
    HBRUSH background;
};

struct Window {
    // A toplevel GtkWindow owned by GTK; its "destroy" signal frees this record.
    GtkWidget* widget;
    DWORD style;
    DWORD exStyle;
};

// Classes live as long as the process (there is no UnregisterClass here).
std::vector<std::unique_ptr<WindowClass>>& Classes() {
    // Allocated and never destroyed, so the table stays usable during static destruction at exit.
    static auto* classes = new std::vector<std::unique_ptr<WindowClass>>;
    return *classes;
}

// Live windows; a window leaves when GTK destroys it.
std::unordered_set<Window*>& Windows() {
    static auto* windows = new std::unordered_set<Window*>;
    return *windows;
}

// The same name under another instance is a different class.
WindowClass* FindClass(HINSTANCE instance, const char* name) {
    for (auto& windowClass : Classes())
        if (windowClass->instance == instance && Native::EqualNoCase(windowClass->name, name))
            return windowClass.get();
    return NULL;
}

// The set lookup catches a closed window's handle before it is dereferenced.
Window* FindWindow(HWND handle) {
    Window* window = reinterpret_cast<Window*>(handle);
    if (Windows().count(window) != 0) return window;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return NULL;
}

bool HaveDisplay() {
    // gtk_init_check runs once, on the first call; a failure is cached and never retried.
    static const bool initialised = gtk_init_check(NULL, NULL);
    return initialised;
}

GtkWindow* AsGtk(const Window* window) {
    return GTK_WINDOW(window->widget);
}

void Flush(const Window* window) {
    gdk_display_flush(gtk_widget_get_display(window->widget));
}

gboolean PaintBackground(GtkWidget*, cairo_t* cairo, gpointer data) {
    const Brush* brush = static_cast<const Brush*>(data);
    cairo_set_source_rgb(cairo, brush->red, brush->green, brush->blue);
    cairo_paint(cairo);
    return FALSE;  // children, if any, still draw
}

// Connected to "realize" because the GdkWindow exists only from then on; an unknown name gives a
// NULL cursor, which leaves the window with its parent's cursor.
void SetClassCursor(GtkWidget* widget, gpointer data) {
    const StockIcon* cursor = static_cast<const StockIcon*>(data);
    GdkCursor* gdkCursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor->name);
    gdk_window_set_cursor(gtk_widget_get_window(widget), gdkCursor);
    if (gdkCursor != NULL) g_object_unref(gdkCursor);
}

// After this, FindWindow rejects the HWND.
void ForgetWindow(GtkWidget*, gpointer data) {
    Window* window = static_cast<Window*>(data);
    Windows().erase(window);
    delete window;
}

void ApplyClass(const WindowClass& windowClass, GtkWidget* widget) {
    const void* brush = windowClass.background;
    if (IsIn(kBrushes, brush) && static_cast<const Brush*>(brush)->paints) {
        gtk_widget_set_app_paintable(widget, TRUE);
        g_signal_connect(widget, "draw", G_CALLBACK(PaintBackground), const_cast<void*>(brush));
    }
    const void* icon = windowClass.icon;
    if (IsIn(kIcons, icon))
        gtk_window_set_icon_name(GTK_WINDOW(widget), static_cast<const StockIcon*>(icon)->name);
    const void* cursor = windowClass.cursor;
    if (IsIn(kCursors, cursor))
        g_signal_connect(widget, "realize", G_CALLBACK(SetClassCursor), const_cast<void*>(cursor));
}

void Resize(Window* window, int width, int height) {
    if (window->style & WS_THICKFRAME)
        gtk_window_resize(AsGtk(window), width, height);
    else
        gtk_widget_set_size_request(window->widget, width, height);  // a fixed frame keeps it
    // GTK would apply it in its next layout pass; a Windows window has its size at once.
    gtk_container_check_resize(GTK_CONTAINER(window->widget));
}

// The only place that changes WS_VISIBLE, so GetWindowLongA reports the real state.
void SetVisible(Window* window, bool visible) {
    if (visible) {
        gtk_widget_show(window->widget);
        window->style |= WS_VISIBLE;
    } else {
        gtk_widget_hide(window->widget);
        window->style &= ~DWORD(WS_VISIBLE);
    }
}

void SetTopmost(Window* window, bool topmost) {
    gtk_window_set_keep_above(AsGtk(window), topmost);
    if (topmost)
        window->exStyle |= WS_EX_TOPMOST;
    else
        window->exStyle &= ~DWORD(WS_EX_TOPMOST);
}

// The z-order part of SetWindowPos; false for an insertAfter that is not offered.
bool Restack(Window* window, HWND insertAfter) {
    // HWND_TOP is 0, the same value as NULL.
    if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        SetTopmost(window, insertAfter == HWND_TOPMOST);
    } else if (insertAfter == HWND_TOP || insertAfter == HWND_BOTTOM) {
        // An unrealized window has no GdkWindow; raise and lower are then skipped but still count
        // as success.
        GdkWindow* gdkWindow = gtk_widget_get_window(window->widget);
        if (gdkWindow != NULL && insertAfter == HWND_TOP) gdk_window_raise(gdkWindow);
        if (gdkWindow != NULL && insertAfter == HWND_BOTTOM) gdk_window_lower(gdkWindow);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

DWORD* StyleField(Window* window, int index) {
    if (index == GWL_STYLE) return &window->style;
    if (index == GWL_EXSTYLE) return &window->exStyle;
    SetLastError(ERROR_INVALID_INDEX);
    return NULL;
}

}  // namespace

// Atoms follow registration order: the first class gets 0xC000, the second 0xC001. Nothing here
// looks classes up by atom.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (windowClass == NULL || windowClass->cbSize != sizeof(WNDCLASSEXA) ||
        windowClass->lpszClassName == NULL || IS_INTRESOURCE(windowClass->lpszClassName) ||
        windowClass->lpszClassName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (FindClass(windowClass->hInstance, windowClass->lpszClassName) != NULL) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    Classes().push_back(std::unique_ptr<WindowClass>(
        new WindowClass{windowClass->lpszClassName, windowClass->hInstance, windowClass->hIcon,
                        windowClass->hCursor, windowClass->hbrBackground}));
    return ATOM(0xC000 + Classes().size() - 1);  // Windows numbers its class atoms from 0xC000
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID) {
    const WindowClass* windowClass =
        className != NULL && !IS_INTRESOURCE(className) ? FindClass(instance, className) : NULL;
    if (windowClass == NULL) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return NULL;
    }
    if ((style & WS_CHILD) != 0 || menu != NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    Window* owner = NULL;
    // FindWindow has already set ERROR_INVALID_WINDOW_HANDLE for an unknown parent.
    if (parent != NULL && (owner = FindWindow(parent)) == NULL) return NULL;
    // Checked after the arguments, so bad arguments report their own error even without a display.
    if (!HaveDisplay()) {
        SetLastError(ERROR_GEN_FAILURE);
        return NULL;
    }
    Window* window =
        new Window{gtk_window_new(GTK_WINDOW_TOPLEVEL), style & ~DWORD(WS_VISIBLE), exStyle};
    Windows().insert(window);
    g_signal_connect(window->widget, "destroy", G_CALLBACK(ForgetWindow), window);
    GtkWindow* gtkWindow = AsGtk(window);
    gtk_window_set_title(gtkWindow,
                         Native::FromWin1252(windowName != NULL ? windowName : "").c_str());
    // WS_CAPTION has two bits, and only a style with both gets decorations.
    gtk_window_set_decorated(gtkWindow, (style & WS_CAPTION) == WS_CAPTION);
    gtk_window_set_resizable(gtkWindow, (style & WS_THICKFRAME) != 0);
    if (owner != NULL) gtk_window_set_transient_for(gtkWindow, AsGtk(owner));
    if (x != CW_USEDEFAULT) gtk_window_move(gtkWindow, x, y);
    if (width != CW_USEDEFAULT) Resize(window, width, height);
    if (exStyle & WS_EX_TOPMOST) SetTopmost(window, true);
    // Must come before SetVisible, so the "realize" handler that sets the cursor is connected
    // before the widget is realized.
    ApplyClass(*windowClass, window->widget);
    if (style & WS_VISIBLE) SetVisible(window, true);
    Flush(window);
    return reinterpret_cast<HWND>(window);
}

BOOL ShowWindow(HWND handle, int showCommand) {
    Window* window = FindWindow(handle);
    if (window == NULL) return FALSE;
    // Read before SetVisible changes the bit.
    const BOOL wasVisible = (window->style & WS_VISIBLE) != 0;
    GtkWindow* gtkWindow = AsGtk(window);
    // Every command other than SW_HIDE shows the window, including the minimising ones.
    SetVisible(window, showCommand != SW_HIDE);
    if (showCommand == SW_SHOWMINIMIZED || showCommand == SW_MINIMIZE ||
        showCommand == SW_SHOWMINNOACTIVE) {
        gtk_window_iconify(gtkWindow);
    } else if (showCommand == SW_SHOWMAXIMIZED) {
        gtk_window_maximize(gtkWindow);
    } else if (showCommand == SW_SHOWNORMAL || showCommand == SW_RESTORE) {
        gtk_window_deiconify(gtkWindow);
        gtk_window_unmaximize(gtkWindow);
    }
    Flush(window);
    return wasVisible;
}

BOOL UpdateWindow(HWND handle) {
    Window* window = FindWindow(handle);
    if (window == NULL) return FALSE;
    Flush(window);
    return TRUE;
}

LONG GetWindowLongA(HWND handle, int index) {
    Window* window = FindWindow(handle);
    DWORD* field = window != NULL ? StyleField(window, index) : NULL;
    return field != NULL ? LONG(*field) : 0;
}

LONG SetWindowLongA(HWND handle, int index, LONG value) {
    Window* window = FindWindow(handle);
    DWORD* field = window != NULL ? StyleField(window, index) : NULL;
    if (field == NULL) return 0;
    const LONG previous = LONG(*field);
    // WS_VISIBLE follows the window itself, not the stored bits.
    const DWORD visible = index == GWL_STYLE ? (*field & WS_VISIBLE) : 0;
    *field = index == GWL_STYLE ? ((DWORD(value) & ~DWORD(WS_VISIBLE)) | visible) : DWORD(value);
    // Lets a caller tell a previous value of 0 from a failure.
    SetLastError(ERROR_SUCCESS);
    return previous;
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    Window* window = FindWindow(handle);
    if (window == NULL) return FALSE;
    // The z-order goes first, so a rejected insertAfter leaves the window unmoved. When both show
    // and hide flags are given, hide runs last and wins.
    if (!(flags & SWP_NOZORDER) && !Restack(window, insertAfter)) return FALSE;
    if (!(flags & SWP_NOMOVE)) gtk_window_move(AsGtk(window), x, y);
    if (!(flags & SWP_NOSIZE)) Resize(window, width, height);
    if (flags & SWP_SHOWWINDOW) SetVisible(window, true);
    if (flags & SWP_HIDEWINDOW) SetVisible(window, false);
    Flush(window);
    return TRUE;
}

BOOL SystemParametersInfoA(UINT action, UINT, LPVOID param, UINT) {
    if (action != SPI_GETWORKAREA || param == NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    GdkDisplay* display = HaveDisplay() ? gdk_display_get_default() : NULL;
    GdkMonitor* monitor = display != NULL ? gdk_display_get_primary_monitor(display) : NULL;
    // Falls back to the first monitor when none is marked primary.
    if (monitor == NULL && display != NULL) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == NULL) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    RECT* rect = static_cast<RECT*>(param);
    // GDK gives origin and size, RECT wants edges: x 0, y 27, width 1920, height 1053 become 0,
    // 27, 1920, 1080.
    rect->left = area.x;
    rect->top = area.y;
    rect->right = area.x + area.width;
    rect->bottom = area.y + area.height;
    return TRUE;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    return reinterpret_cast<HICON>(const_cast<StockIcon*>(FindStock(kIcons, instance, name)));
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    return reinterpret_cast<HCURSOR>(const_cast<StockIcon*>(FindStock(kCursors, instance, name)));
}

HGDIOBJ GetStockObject(int object) {
    if (object < WHITE_BRUSH || object > NULL_BRUSH) return NULL;
    // The cast is needed because handles are non-const pointers, while the table is const.
    return const_cast<Brush*>(&kBrushes[object]);
}
