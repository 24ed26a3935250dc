// The application's start-up, shutdown, key filter and message boxes.
#include <clocale>
#include <cstdio>
#include <optional>

#include <wx/log.h>
#include <wx/msgout.h>
#include <wx/msgdlg.h>
#include <wx/splash.h>

#include "common/s_log.h"
#include "common/s_mutex.h"
#include "main/u_setupApp.h"
#include "main/u_setupFrame.h"
#include "main/u_setupLanguage.h"
#include "main/u_setupRessource.h"
#include "main/u_wxBridge.h"
#include "memsafe/s_mem.h"
#include "memsafe/s_tracked.h"
#include "platform/win32.h"

#define TRACE_UNIT "main/u_setupApp"

namespace {

const char* const kRunMutexName = "RUNSETUP.MUTEX";
const int kLogSizeLimit = 250000;
const int kDebugLogLevel = 3;

bool IsWindowOf(const wxWindow* window, const wxWindowList& windows) {
    for (const wxWindow* candidate : windows)
        if (candidate == window || IsWindowOf(window, candidate->GetChildren())) return true;
    return false;
}

// The top-level window of owner; NULL for none, or for a window that no longer exists.
wxWindow* TopLevelOf(HWND owner) {
    wxWindow* window = reinterpret_cast<wxWindow*>(owner);
    if (window == NULL || !IsWindowOf(window, wxTopLevelWindows)) return NULL;
    return wxGetTopLevelParent(window);
}

// Every box stays on top: the splash, which keeps itself on top, would hide the error boxes of
// the start-up.
long DialogStyle(UINT type, wxWindow* parent) {
    long style = wxCENTRE | wxSTAY_ON_TOP | (parent ? 0 : wxDIALOG_NO_PARENT);
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: style |= wxOK | wxCANCEL; break;
        case MB_YESNO: style |= wxYES_NO; break;
        case MB_YESNOCANCEL: style |= wxYES_NO | wxCANCEL; break;
        default: style |= wxOK; break;
    }
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND: style |= wxICON_ERROR; break;
        case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
        case MB_ICONEXCLAMATION: style |= wxICON_WARNING; break;
        case MB_ICONASTERISK: style |= wxICON_INFORMATION; break;
        default: style |= wxICON_NONE; break;
    }
    return style;
}

int ShowMessageDialog(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    wxWindow* parent = TopLevelOf(owner);
    const long style = DialogStyle(type, parent);
    wxMessageDialog dialog(parent, ToWxString(text), ToWxString(caption), style);
    // A question is asked in the language the user chose, its buttons too (not the system's).
    if (g_setupLanguage != NULL && (style & wxYES_NO))
        dialog.SetYesNoLabels(ToWxString(g_setupLanguage->GetText(kMsgYes)),
                              ToWxString(g_setupLanguage->GetText(kMsgNo)));
    for (;;) {
        switch (dialog.ShowModal()) {
            case wxID_YES: return IDYES;
            case wxID_NO: return IDNO;
            case wxID_OK: return IDOK;
            default:
                // Escape or the close box: a question without Cancel is asked again, as a
                // Windows yes/no box ignores them; a box with one OK button is acknowledged.
                if (style & wxCANCEL) return IDCANCEL;
                if (!(style & wxYES_NO)) return IDOK;
        }
    }
}

// Keeps the early look for a help request quiet: the toolkit's own parse reports what is wrong.
class SilentOutput : public wxMessageOutput {
public:
    SilentOutput() : m_previous(wxMessageOutput::Set(this)) {}
    ~SilentOutput() override { wxMessageOutput::Set(m_previous); }
    SilentOutput(const SilentOutput&) = delete;
    SilentOutput& operator=(const SilentOutput&) = delete;
    void Output(const wxString&) override {}

private:
    wxMessageOutput* m_previous;
};

// Whether the command line asks for the usage (-h, --help).
bool AsksForUsage(wxCmdLineParser& parser) {
    const SilentOutput quiet;
    return parser.Parse(false) == -1;
}

// Set when Initialize ends the start before the toolkit runs.
std::optional<int> g_startExitCode;

// One line on standard error in the system's language: no toolkit, no log and no box exist yet.
void ReportNoDisplay() {
    SetupLanguage language{};
    language.DetectLanguage();
    std::fprintf(stderr, "%s\n", ToWxString(language.GetText(kMsgNeedsDisplay)).utf8_str().data());
}

bool IsEscape(const wxEvent& event) {
    return static_cast<const wxKeyEvent&>(event).GetKeyCode() == WXK_ESCAPE;
}

// Whether the key event comes from the wizard's window (not from a dialog in front of it).
bool IsInWizard(const wxEvent& event) {
    wxWindow* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    return g_setupFrame != NULL && window != NULL && wxGetTopLevelParent(window) == g_setupFrame;
}

}  // namespace

void InstallMessageBoxes() {
    SetMessageBoxHandler(ShowMessageDialog);
    // Where the X server has given none of the program's windows the focus, the program's top
    // window stands in, so that a box is centred on it.
    SetFocusProvider([] {
        wxWindow* focus = wxWindow::FindFocus();
        return reinterpret_cast<HWND>(focus ? focus : wxTheApp->GetTopWindow());
    });
}

void UseSystemLanguage() {
    // GTK translates through its message catalogue, which needs the messages' locale and the
    // character type. Not LC_ALL (as wxLocale would): config.ini's numbers keep their '.'.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
}

int StartExitCode(int toolkitResult) {
    return g_startExitCode.value_or(toolkitResult);
}

SetupApp::~SetupApp() {
    SetMessageBoxHandler(nullptr);
    SetFocusProvider(nullptr);
}

bool SetupApp::Initialize(int& argc, wxChar** argv) {
    // The usage needs no display: it is asked for from terminals that have none.
    wxCmdLineParser parser(argc, argv);
    OnInitCmdLine(parser);
    if (AsksForUsage(parser)) {
        parser.Usage();
        g_startExitCode = 0;
        return false;
    }
    {
        const wxLogNull quiet;  // the toolkit's own line names neither the need nor Wayland
        if (wxApp::Initialize(argc, argv)) return true;
    }
    ReportNoDisplay();
    g_startExitCode = 1;
    return false;
}

bool SetupApp::OnInit() {
    UseSystemLanguage();
    InstallMessageBoxes();
    if (!g_runMutex.Create(NULL, NULL, kRunMutexName)) return false;
    g_log.Open(-1, -1, NULL, false, kLogSizeLimit);

    g_setupLanguage = NewTracked<SetupLanguage>(TRACE_UNIT, __LINE__);
    if (g_setupLanguage == NULL) return false;

    if (!wxApp::OnInit()) return false;

    wxSplashScreen* splash = NULL;
    const wxBitmap picture = LoadResourceBitmap("SPLASH_SKR");
    if (picture.IsOk()) {
        splash = new wxSplashScreen(picture, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_NO_TIMEOUT, 0,
                                    NULL, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxSIMPLE_BORDER | wxSTAY_ON_TOP);
        // Drawn now: the archive check below keeps the event loop from running for a while.
        ProcessPendingInput();
    }
    const bool loaded = g_setupRessource.Init();
    delete splash;
    if (!loaded) return false;

    g_setupFrame = new SetupFrame(wxT("N/A"));
    g_setupFrame->Centre(wxBOTH);
    g_setupFrame->Show();
    return true;
}

int SetupApp::OnExit() {
    g_setupRessource.Release();
    DeleteTracked(g_setupLanguage, TRACE_UNIT, __LINE__);
    g_setupLanguage = NULL;
    g_memoryTracker.PrintSummary();
    g_log.ShowError();
    return wxApp::OnExit();
}

void SetupApp::OnInitCmdLine(wxCmdLineParser& parser) {
    parser.AddSwitch(wxT("debug"), wxEmptyString,
                     wxT("create a logfile and log all actions/errors"));
    wxApp::OnInitCmdLine(parser);
    parser.SetSwitchChars(wxT("-/"));
}

bool SetupApp::OnCmdLineParsed(wxCmdLineParser& parser) {
    if (parser.Found(wxT("debug"))) g_log.Open(kDebugLogLevel, -1, NULL, false, kLogSizeLimit);
    return wxApp::OnCmdLineParsed(parser);
}

int SetupApp::FilterEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_KEY_DOWN && IsEscape(event)) {
        m_escapePressed = IsInWizard(event);
    } else if (type == wxEVT_KEY_UP && IsEscape(event)) {
        // A release whose press closed a dialog in front of the wizard does not count.
        const bool pressedHere = m_escapePressed;
        m_escapePressed = false;
        if (pressedHere && IsInWizard(event)) {
            g_setupFrame->Close(true);
            return Event_Processed;
        }
    }
    return wxApp::FilterEvent(event);
}
