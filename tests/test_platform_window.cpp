// Native windows: the class table and stock objects, and real windows on a private X server
// of 1024 x 738 pixels, looked at from the server's side.
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "private_display.h"

namespace {

// Every message gets 0; the class only needs some valid window procedure.
LRESULT CALLBACK Procedure(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

// Each test registers its classes for an instance of its own.
HINSTANCE Instance(int n) {
    // Returns a distinct handle value for each n, never a loaded module. A class is keyed by name
    // and instance, so tests that pick different n can register the same names without colliding.
    return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x1000 + n));
}

// Builds a class record with the stock application icon, the arrow cursor and the stock black
// brush. It is returned by value so each test can change fields before registering.
WNDCLASSEXA ClassOf(HINSTANCE instance, const char* name) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(NULL, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = name;
    return windowClass;
}

TEST(PlatformWindowClass, RegistersOncePerNameAndInstance) {
    WNDCLASSEXA windowClass = ClassOf(Instance(1), "Some Class");
    EXPECT_NE(0, RegisterClassExA(&windowClass));
    windowClass.lpszClassName = "SOME CLASS";  // names are compared without case
    EXPECT_EQ(0, RegisterClassExA(&windowClass));
    EXPECT_EQ(DWORD(ERROR_CLASS_ALREADY_EXISTS), GetLastError());
    windowClass.hInstance = Instance(2);  // another program's class of that name
    EXPECT_NE(0, RegisterClassExA(&windowClass));

    struct Case {
        const char* what;
        UINT size;
        LPCSTR name;
    };
    // Each case keeps the rest of the class valid under Instance(2), so the one field it breaks is
    // the only reason for the failure. "Other" is not registered, so the size alone must be
    // refused.
    const Case bad[] = {
        {"wrong size", sizeof(WNDCLASSEXA) - 1, "Other"},
        {"no name", sizeof(WNDCLASSEXA), NULL},
        {"empty name", sizeof(WNDCLASSEXA), ""},
        {"numeric name", sizeof(WNDCLASSEXA), MAKEINTRESOURCEA(7)},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        windowClass.cbSize = c.size;
        windowClass.lpszClassName = c.name;
        EXPECT_EQ(0, RegisterClassExA(&windowClass));
        EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
    }
    // A null record also returns 0; its last error is not checked.
    EXPECT_EQ(0, RegisterClassExA(NULL));
}

TEST(PlatformWindowClass, StockObjects) {
    for (LPCSTR icon : {IDI_APPLICATION, IDI_ERROR, IDI_QUESTION, IDI_WARNING, IDI_INFORMATION})
        EXPECT_NE(nullptr, LoadIconA(NULL, icon));
    for (LPCSTR cursor : {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_CROSS, IDC_HAND})
        EXPECT_NE(nullptr, LoadCursorA(NULL, cursor));
    // The stock icons are distinct handles, not one shared placeholder.
    EXPECT_NE(LoadIconA(NULL, IDI_ERROR), LoadIconA(NULL, IDI_APPLICATION));

    // A program here has no icon resources of its own, whatever the name.
    EXPECT_EQ(nullptr, LoadIconA(Instance(3), MAKEINTRESOURCEA(32512)));
    EXPECT_EQ(DWORD(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
    // An icon named by a string is not found either, even with no instance.
    EXPECT_EQ(nullptr, LoadIconA(NULL, "APP_ICON"));
    EXPECT_EQ(nullptr, LoadCursorA(NULL, MAKEINTRESOURCEA(1)));
    EXPECT_EQ(DWORD(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());

    // Every brush index from WHITE_BRUSH up to NULL_BRUSH yields a handle.
    for (int brush = WHITE_BRUSH; brush <= NULL_BRUSH; ++brush)
        EXPECT_NE(nullptr, GetStockObject(brush));
    EXPECT_EQ(nullptr, GetStockObject(NULL_BRUSH + 1));  // pens and fonts are not offered
    // A negative index yields null as well.
    EXPECT_EQ(nullptr, GetStockObject(-1));
}

class PlatformWindow : public ::testing::Test {
protected:
    // Every window test needs the private server. Without Xvfb the test is skipped rather than
    // failed, so Create is never reached.
    void SetUp() override {
        if (!PrivateDisplay::Start(1024, 738)) GTEST_SKIP() << "no Xvfb to show windows on";
    }

    // A visible window of a fresh class, titled title, at (x, y) with a 200 x 100 client area.
    HWND Create(const char* title, int x, int y, DWORD style = WS_CAPTION | WS_SYSMENU) {
        // The counter is shared by all tests in the process. Classes stay registered under
        // Instance(10), so reusing a name would make RegisterClassExA fail and Create return NULL.
        static int classes = 0;
        const std::string name = "Window Test " + std::to_string(++classes);
        WNDCLASSEXA windowClass = ClassOf(Instance(10), name.c_str());
        if (RegisterClassExA(&windowClass) == 0) return NULL;
        // WS_VISIBLE is always added, so the window is mapped on creation. 200 x 100 is the size
        // the server is then expected to report.
        return CreateWindowExA(WS_EX_APPWINDOW, name.c_str(), title, WS_VISIBLE | style, x, y, 200,
                               100, NULL, NULL, Instance(10), NULL);
    }
};

TEST_F(PlatformWindow, WorkAreaIsThePrimaryScreen) {
    // Preset to -1 so that each field must be written by the call for the test to pass.
    RECT area = {-1, -1, -1, -1};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_EQ(0, area.left);
    EXPECT_EQ(0, area.top);
    EXPECT_EQ(1024, area.right);
    EXPECT_EQ(738, area.bottom);
    // A null output rect makes the call fail.
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETWORKAREA, 0, NULL, 0));
    // An action code the call does not handle fails with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(SystemParametersInfoA(0x0031, 0, &area, 0));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST_F(PlatformWindow, AppearsWithTitlePositionAndSize) {
    HWND window = Create("First Window", 100, 50);
    ASSERT_NE(nullptr, window);
    // The server-side state is looked up by title, and the lambda names the state to wait for,
    // here the window being mapped.
    XWindowState state =
        AwaitWindow("First Window", [](const XWindowState& s) { return s.mapped; });
    ASSERT_TRUE(state.found);
    EXPECT_TRUE(state.mapped);
    // The X geometry matches the position and size passed to Create, so the client area is what
    // the server sees.
    EXPECT_EQ(100, state.x);
    EXPECT_EQ(50, state.y);
    EXPECT_EQ(200, state.width);
    EXPECT_EQ(100, state.height);
    EXPECT_TRUE(UpdateWindow(window));
}

TEST_F(PlatformWindow, ShowHideMoveAndSize) {
    HWND window = Create("Moving Window", 10, 20);
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE);

    EXPECT_TRUE(ShowWindow(window, SW_HIDE));  // it was visible
    EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE);
    // Hiding clears the style bit at once, while the unmapping is awaited on the server side.
    EXPECT_FALSE(
        AwaitWindow("Moving Window", [](const XWindowState& s) { return !s.mapped; }).mapped);
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));  // it was hidden

    ASSERT_TRUE(SetWindowPos(window, HWND_TOP, 300, 200, 0, 0, SWP_NOSIZE));
    // mapped is part of the condition because the window was just shown again before the move.
    XWindowState state = AwaitWindow("Moving Window", [](const XWindowState& s) {
        return s.mapped && s.x == 300 && s.y == 200;
    });
    EXPECT_EQ(300, state.x);
    EXPECT_EQ(200, state.y);
    // SWP_NOSIZE kept the width of 200.
    EXPECT_EQ(200, state.width);
    ASSERT_TRUE(SetWindowPos(window, NULL, 0, 0, 250, 150, SWP_NOMOVE | SWP_NOZORDER));
    state = AwaitWindow("Moving Window",
                        [](const XWindowState& s) { return s.width == 250 && s.height == 150; });
    EXPECT_EQ(250, state.width);
    EXPECT_EQ(150, state.height);
    // SWP_NOMOVE kept x at 300 during the resize.
    EXPECT_EQ(300, state.x);
}

TEST_F(PlatformWindow, StylesAreKeptAndTopmostIsAZOrder) {
    HWND window = Create("Styled Window", 0, 0);
    ASSERT_NE(nullptr, window);
    // The stored style holds exactly the bits Create passed, with none added.
    EXPECT_EQ(LONG(WS_VISIBLE | WS_CAPTION | WS_SYSMENU), GetWindowLongA(window, GWL_STYLE));
    EXPECT_EQ(LONG(WS_EX_APPWINDOW), GetWindowLongA(window, GWL_EXSTYLE));

    // SetWindowLongA returns the previous value and leaves ERROR_SUCCESS. The following read shows
    // that the extra 0x80 bit is stored as given.
    EXPECT_EQ(LONG(WS_EX_APPWINDOW), SetWindowLongA(window, GWL_EXSTYLE, WS_EX_APPWINDOW | 0x80));
    EXPECT_EQ(DWORD(ERROR_SUCCESS), GetLastError());
    EXPECT_EQ(LONG(WS_EX_APPWINDOW | 0x80), GetWindowLongA(window, GWL_EXSTYLE));

    // These flags leave position and size alone, so only the z-order argument has an effect.
    const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW;
    ASSERT_TRUE(SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, keep));
    // HWND_TOPMOST shows up as WS_EX_TOPMOST in the extended style, and HWND_NOTOPMOST below
    // removes it again without touching the other bits.
    EXPECT_EQ(LONG(WS_EX_APPWINDOW | 0x80 | WS_EX_TOPMOST), GetWindowLongA(window, GWL_EXSTYLE));
    ASSERT_TRUE(SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, keep));
    EXPECT_EQ(LONG(WS_EX_APPWINDOW | 0x80), GetWindowLongA(window, GWL_EXSTYLE));

    HWND other = Create("Other Window", 0, 0);
    EXPECT_FALSE(SetWindowPos(window, other, 0, 0, 0, 0, keep));  // placing after a window
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());

    // The visible bit follows the window, not what is stored.
    SetWindowLongA(window, GWL_STYLE, WS_CAPTION);
    EXPECT_EQ(LONG(WS_VISIBLE | WS_CAPTION), GetWindowLongA(window, GWL_STYLE));
    // An index that is not supported reads as 0 with ERROR_INVALID_INDEX.
    EXPECT_EQ(0, GetWindowLongA(window, -21));
    EXPECT_EQ(DWORD(ERROR_INVALID_INDEX), GetLastError());
}

TEST_F(PlatformWindow, BadHandlesAndClassesFail) {
    // An arbitrary value that CreateWindowExA never returned.
    HWND notAWindow = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x1234));
    EXPECT_FALSE(ShowWindow(notAWindow, SW_SHOW));
    EXPECT_EQ(DWORD(ERROR_INVALID_WINDOW_HANDLE), GetLastError());
    // A null handle fails too.
    EXPECT_FALSE(UpdateWindow(NULL));
    EXPECT_EQ(0, GetWindowLongA(notAWindow, GWL_STYLE));
    EXPECT_EQ(DWORD(ERROR_INVALID_WINDOW_HANDLE), GetLastError());
    EXPECT_EQ(0, SetWindowLongA(notAWindow, GWL_EXSTYLE, 1));
    // The setters fail on the bad handle as well; their last error is not checked.
    EXPECT_FALSE(SetWindowPos(notAWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));

    struct Case {
        const char* what;
        const char* className;
        DWORD style;
        HWND parent;
        DWORD error;
    };
    WNDCLASSEXA windowClass = ClassOf(Instance(20), "Known");
    ASSERT_NE(0, RegisterClassExA(&windowClass));
    // Each case breaks one input of an otherwise valid call, and expects a null window and the
    // listed last error.
    const Case cases[] = {
        {"unknown class", "Unknown", 0, NULL, ERROR_CLASS_DOES_NOT_EXIST},
        {"no class", NULL, 0, NULL, ERROR_CLASS_DOES_NOT_EXIST},
        {"child window", "Known", WS_CHILD, NULL, ERROR_INVALID_PARAMETER},
        {"owner that is no window", "Known", 0, notAWindow, ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nullptr, CreateWindowExA(0, c.className, "x", c.style, 0, 0, 10, 10, c.parent,
                                           NULL, Instance(20), NULL));
        EXPECT_EQ(c.error, GetLastError());
    }
    // The class belongs to its instance.
    EXPECT_EQ(nullptr,
              CreateWindowExA(0, "Known", "x", 0, 0, 0, 10, 10, NULL, NULL, Instance(21), NULL));
}

}  // namespace
