// Message boxes through a replaceable handler, and the focused window through a provider.
#include <cstdio>
#include <utility>

#include "platform/native.h"
#include "platform/w_base.h"

namespace {

// Function-local, so that they are ready for static initialisers of other units.
MessageBoxHandler& InstalledHandler() {
    static MessageBoxHandler handler;
    return handler;
}

FocusProvider& InstalledProvider() {
    static FocusProvider provider;
    return provider;
}

// Without a GUI (early start-up, tools): the box goes to standard error, unanswered.
int ShowOnStandardError(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    std::fprintf(stderr, "%s: %s\n", Native::FromWin1252(caption).c_str(),
                 Native::FromWin1252(text).c_str());
    const UINT buttons = type & MB_TYPEMASK;
    return (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? IDNO : IDOK;
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (!text) text = "";
    if (!caption) caption = "Error";
    if (const MessageBoxHandler& handler = InstalledHandler())
        return handler(owner, text, caption, type);
    return ShowOnStandardError(owner, text, caption, type);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    return std::exchange(InstalledHandler(), std::move(handler));
}

HWND GetFocus() {
    const FocusProvider& provider = InstalledProvider();
    return provider ? provider() : nullptr;
}

FocusProvider SetFocusProvider(FocusProvider provider) {
    return std::exchange(InstalledProvider(), std::move(provider));
}
