// What the wizard's test needs below the toolkit: GTK's own warnings as test failures, a notebook
// page change by the path a tab click takes, and real input through the X server (XTest), which
// reaches the program only when the toolkit reads its events. Kept apart from the test itself:
// GTK's headers declare a g_log of their own.
#pragma once

#include <string>
#include <vector>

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
// Asks window's top-level window to close as its close box does (WM_DELETE_WINDOW).
void PressCloseBoxOf(wxWindow* window);

// Answers the program's modal dialogs as a user does, while their own loops run: each time a
// dialog is on screen, the X server gives it the focus and gets the next answer's keys, typed
// one after another ("Return", "alt+n", "ctrl+l", or text in double quotes: "\"/tmp/x\"").
// One answer per dialog shown, in order; what is left when it ends was not needed.
class DialogAnswers {
public:
    explicit DialogAnswers(std::vector<std::vector<std::string>> answers);
    ~DialogAnswers();
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    // The titles of the dialogs answered, in order, and the labels of their buttons as the
    // toolkit shows them (mnemonics marked with '_').
    const std::vector<std::string>& Titles() const { return m_titles; }
    const std::vector<std::vector<std::string>>& Buttons() const { return m_buttons; }
    size_t Left() const { return m_answers.size() - m_titles.size(); }

private:
    static int Poll(void* self);

    std::vector<std::vector<std::string>> m_answers;
    std::vector<std::string> m_titles;
    std::vector<std::vector<std::string>> m_buttons;
    void* m_answering = nullptr;  // the dialog last answered, until it goes
    unsigned m_source = 0;
};
