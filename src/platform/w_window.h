// Native top-level windows rendered with GTK 3: a table of window classes, real windows with
// the given title, position and size (of the client area), the styles kept per window,
// HWND_TOPMOST as keep-above, the work area of the primary monitor, and the stock icons,
// cursors and brushes. Called from the GUI thread only.
//
// Limits of this rendering: GTK's main loop (wxWidgets') runs the windows, so a class's window
// procedure is never called; child windows and menus are not offered; a window that
// the user closes is destroyed, and its HWND is invalid from then on.
#pragma once

#include "platform/w_base.h"
#include "platform/w_resource.h"  // ERROR_RESOURCE_NAME_NOT_FOUND

#ifndef MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#endif

typedef WORD ATOM;
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HMENU);
typedef HICON HCURSOR;
typedef void* HGDIOBJ;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASSEXA {
    UINT cbSize;  // sizeof(WNDCLASSEXA)
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA;

#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_INVALID_INDEX 1413L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_APPWINDOW 0x00040000L

#define CW_USEDEFAULT ((int)0x80000000)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

#define SPI_GETWORKAREA 0x0030

// Stock icons (LoadIconA with no instance) and cursors (LoadCursorA with no instance).
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDI_ERROR MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_WARNING MAKEINTRESOURCEA(32515)
#define IDI_INFORMATION MAKEINTRESOURCEA(32516)
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_HAND MAKEINTRESOURCEA(32649)

// Stock brushes (GetStockObject).
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5

// Registers a class under its name (compared without case) for its instance; returns a non-zero
// atom. 0 with ERROR_INVALID_PARAMETER for NULL, a wrong cbSize or a missing or numeric class
// name, ERROR_CLASS_ALREADY_EXISTS when the instance has a class of that name.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);

// Creates a top-level window of a registered class of instance: title, position (CW_USEDEFAULT:
// left to the desktop), size (CW_USEDEFAULT: natural), WS_CAPTION for a title bar, WS_THICKFRAME
// for a resizable frame, WS_VISIBLE to show it at once, WS_EX_TOPMOST to keep it above; the
// class's background brush, icon and cursor. parent (optional) becomes the owner. NULL with
// ERROR_CLASS_DOES_NOT_EXIST, ERROR_INVALID_WINDOW_HANDLE (a parent that is no window),
// ERROR_INVALID_PARAMETER (WS_CHILD, a menu), ERROR_GEN_FAILURE (no display to show it on).
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);

// Hides, shows, minimises (2, 6, 7), maximises (3) or restores (1, 9) the window; other values
// show it. Returns whether it was visible before; FALSE for a handle that is no window.
BOOL ShowWindow(HWND window, int showCommand);

// Sends the window's pending changes to the display at once. FALSE for a handle that is no
// window.
BOOL UpdateWindow(HWND window);

// The window's style (GWL_STYLE, WS_VISIBLE kept current) or extended style (GWL_EXSTYLE).
// 0 with ERROR_INVALID_INDEX for any other index, ERROR_INVALID_WINDOW_HANDLE for no window.
LONG GetWindowLongA(HWND window, int index);

// Stores a new style or extended style and returns the previous one (the last-error code is
// ERROR_SUCCESS then). As on Windows the stored bits take effect with the next SetWindowPos
// (WS_EX_TOPMOST only through its z-order argument). Errors as GetWindowLongA.
LONG SetWindowLongA(HWND window, int index, LONG value);

// Moves (unless SWP_NOMOVE) and sizes (unless SWP_NOSIZE) the window; unless SWP_NOZORDER,
// insertAfter HWND_TOPMOST keeps it above other windows (WS_EX_TOPMOST set), HWND_NOTOPMOST
// ends that, HWND_TOP raises and HWND_BOTTOM lowers it; SWP_SHOWWINDOW / SWP_HIDEWINDOW show or
// hide it. FALSE with ERROR_INVALID_WINDOW_HANDLE for no window, ERROR_INVALID_PARAMETER for
// another window as insertAfter (not offered here).
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);

// SPI_GETWORKAREA: *(RECT*)param := the primary monitor's work area (the screen less panels and
// docks). FALSE with ERROR_INVALID_PARAMETER for any other action or a NULL param,
// ERROR_GEN_FAILURE when there is no display.
BOOL SystemParametersInfoA(UINT action, UINT uiParam, LPVOID param, UINT winIni);

// The stock icon or cursor named by the IDI_ or IDC_ numbers above when instance is NULL; NULL
// with ERROR_RESOURCE_NAME_NOT_FOUND for other names, and for every name with an instance: a
// program here holds no icon or cursor resources of its own (its pictures reach wxWidgets
// through the resource table).
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);

// A stock brush (WHITE_BRUSH to NULL_BRUSH); NULL for any other object (pens and fonts are not
// offered here).
HGDIOBJ GetStockObject(int object);
