// The installer's application object: the ordered start-up before the event loop (run mutex,
// log, language, command line, splash, setup archive, wizard), the Escape filter, and the
// ordered shutdown. Every failed start ends the program with exit code -1 before the event loop
// (1 without a display; the usage asked for ends it with 0).
#pragma once

#include <wx/app.h>
#include <wx/cmdline.h>

class SetupApp : public wxApp {
public:
    // Gives message boxes back to standard error: the toolkit's dialogs end with it.
    ~SetupApp() override;

    // Before anything else: -h or --help prints the usage, and a toolkit that finds no display
    // prints one line saying so in the system's language; both end the start (false), with
    // StartExitCode 0 and 1.
    bool Initialize(int& argc, wxChar** argv) override;

    // The start-up in its fixed order; false (exit code -1, no OnExit) at the first failure.
    bool OnInit() override;
    // Frees the archive's strings and the language, logs the memory summary and the run's
    // first error; returns the toolkit's result.
    int OnExit() override;
    // The switch "debug" (after '-' or '/'), then the toolkit's own entries.
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    // "debug" opens the log at level 3.
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    // Escape released in the wizard (after being pressed there) closes it, forced; 1 then,
    // else the toolkit's answer.
    int FilterEvent(wxEvent& event) override;

private:
    bool m_escapePressed = false;  // Escape went down inside the wizard
};

// Message boxes (MessageBoxA) as the toolkit's message dialogs, owned by the top-level window of
// the given owner; a yes/no question takes only Yes or No. The focused window (GetFocus) is the
// one with the keyboard focus, else the program's top window. Installed by the start-up.
void InstallMessageBoxes();
// The toolkit's own texts (the boxes' buttons, the folder dialog) in the language the environment
// names; numbers and times stay as the C locale writes them. Called first by the start-up.
void UseSystemLanguage();

// The program's exit code for the toolkit's result: what Initialize chose when it ended the
// start, else the result itself.
int StartExitCode(int toolkitResult);

wxDECLARE_APP(SetupApp);
