// The wizard window: five pages on a notebook (language, terms, options, progress, finish), a
// logo strip above, Cancel, Back and Next below, and a three-field status bar. Every control is
// built from the static layout tables below at an absolute position; the notebook's selection is
// the wizard's page state, changed only by the buttons (tab clicks are vetoed).
//
// The one frame is reached through g_setupFrame (NULL before it exists and after it is
// destroyed); the installation engine reports its progress through ShowProgress. Every operation
// here runs on the GUI thread and is traced: an exception is reported with "Exception" and the
// window stays usable.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/longlong.h>
#include <wx/string.h>

#include "common/s_file.h"
#include "main/u_setupFolder.h"
#include "main/u_setupLanguage.h"
#include "main/u_setupRessource.h"

class ImagePanel;
class wxButton;
class wxCheckBox;
class wxComboBox;
class wxCommandEvent;
class wxGauge;
class wxNotebook;
class wxBookCtrlEvent;
class wxPanel;
class wxRadioBox;
class wxStaticText;
class wxTextCtrl;

// ---- the control layout tables ----

// The logo strip and the notebook's pages.
struct WindowLayout {
    int32_t id;   // window id (-1: any); for a page, the tab's image index
    wxPoint pos;  // within the parent panel
    wxSize size;  // -1: the toolkit's default
    int32_t style;
    wxString name;  // the logo's bitmap resource; a page's tab label
};

// Buttons, static texts, combo box, check boxes, text fields, radio box, gauge.
struct ControlLayout {
    int32_t page;  // the parent page 0 to 4; -1 the main panel (the navigation buttons only)
    int32_t id;    // control id (-1: any)
    wxPoint pos;
    wxSize size;     // -1: the toolkit's default (for a one-line control its natural height)
    int32_t style;   // the gauge row holds its range here instead
    wxString label;  // placeholder label, or a combo box's or text field's initial value
};

// The radio box's choices.
struct ChoiceLayout {
    int32_t count;       // choices used
    wxString labels[5];  // placeholders; those from count on are empty
};

// The slots of each table and of the frame's matching control array, in creation order.
enum LogoSlot { kLogo, kLogoCount };
enum ButtonSlot { kCancelButton, kBackButton, kNextButton, kBrowseButton, kButtonCount };
enum TextSlot {
    kLanguagePromptText,   // "Please select a language:"
    kTermsSecondLineText,  // the acceptance's second line, below its check box
    kFolderHeadingText,
    kRequiredCaptionText,
    kAvailableCaptionText,
    kRequiredSpaceText,   // "<n> MB"
    kAvailableSpaceText,  // "<n> MB"
    kGroupHeadingText,
    kGroupHintText,  // on leaving the start-menu group empty
    kProgressHeadingText,
    kProgressLineText,  // the installation's current step
    kResultText,        // success or failure on the finish page
    kTextCount
};
enum ComboSlot { kLanguageCombo, kComboCount };
enum CheckSlot { kTermsCheck, kDesktopCheck, kInfoCheck, kStartCheck, kCheckCount };
enum EditSlot { kTermsEdit, kFolderEdit, kGroupEdit, kEditCount };
enum RadioSlot { kUsersRadio, kRadioCount };
enum GaugeSlot { kProgressGauge, kGaugeCount };
// The choices of the users radio box: whom the registration and the start-menu entries are for.
enum UsersChoice { kCurrentUser, kAllUsers };

extern const WindowLayout g_logoLayout[kLogoCount];
extern const ControlLayout g_buttonLayout[kButtonCount];
extern const ControlLayout g_textLayout[kTextCount];
extern const ControlLayout g_comboLayout[kComboCount];
extern const ControlLayout g_checkLayout[kCheckCount];
extern const ControlLayout g_editLayout[kEditCount];
extern const ControlLayout g_radioLayout[kRadioCount];
extern const ChoiceLayout g_radioChoices[kRadioCount];
extern const ControlLayout g_gaugeLayout[kGaugeCount];

// ---- the frame ----

class SetupFrame : public wxFrame, public SetupProgress {
public:
    enum Page { LanguagePage, TermsPage, OptionsPage, ProgressPage, FinishPage, kPageCount };
    enum ControlId {
        ID_BUTTON_CANCEL = 100,
        ID_BUTTON_BACK,
        ID_BUTTON_NEXT,
        ID_BUTTON_BROWSE,
        ID_COMBO_LANGUAGE = 200,
        ID_CHECK_TERMS = 300,
        ID_CHECK_DESKTOP,
        ID_CHECK_INFO,
        ID_CHECK_START,
        ID_EDIT_TERMS = 400,
        ID_EDIT_FOLDER,
        ID_EDIT_GROUP,
    };

    // Builds the hidden frame with every control, detects the user's language, shows the
    // language page, proposes the installation folder and sets all texts. Needs g_setupLanguage
    // and a loaded g_setupRessource. The installation reports to it (g_setupProgress) while it
    // exists.
    explicit SetupFrame(const wxString& title);
    ~SetupFrame() override;

    // A close (Cancel, the close box, Escape, Next on the last page) queues the frame for
    // deletion at the toolkit's next idle time, which a message box's or dialog's own loop
    // reaches. So while a handler runs, the close waits until the outermost handler has
    // returned; and a handler that starts after a close was requested does nothing.
    bool Destroy() override;

    // The installation's progress: the progress line := format with its arguments (cut to 259
    // characters), the gauge := done of total in whole KiB. When kTurnInterval has passed since
    // the toolkit's last turn, and always when done reaches total, the page and the buttons are
    // painted (line, gauge and button states together) and the toolkit handles pending input.
    // A close requested meanwhile stops the installation (CancelRequested); the frame goes only
    // once the installation has returned.
    void ShowProgress(uint64_t done, uint64_t total, const char* format, ...) override
        __attribute__((format(printf, 4, 5)));
    // Whether a close (Cancel, the close box, Escape) was requested during the installation; the
    // pending input is taken in first when kTurnInterval has passed since the toolkit's last turn.
    bool CancelRequested() override;

    // Texts of the current language into the title, labels, radio choices, terms text and the
    // default start-menu group (a group typed by the user is replaced).
    void UpdateTexts();
    // Back and Next enabled and Next labelled for the current page.
    void UpdateButtons();
    // The required and the available disk space of the folder field's drive, and m_enoughSpace.
    void UpdateDiskSpace();

    // Moves to page after the checks of the options page when leaving it; on the progress page
    // runs the installation and fills the finish page. false when the wizard stays where it is.
    bool SetPage(uint32_t page);

    void OnPageChanging(wxBookCtrlEvent& event);
    void OnLanguage(wxCommandEvent& event);
    void OnTermsChecked(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnBack(wxCommandEvent& event);
    void OnNext(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnFolderChanged(wxCommandEvent& event);

protected:
    static const int kLineSize = 260;  // formatted title, labels and progress lines
    // A turn of the toolkit (layout, paint, input) takes about 2 ms: for a client of thousands of
    // small files, a turn per file (each name shown too briefly to read) would cost more than
    // unpacking them. Ten turns a second keep the gauge moving and Cancel prompt.
    static constexpr std::chrono::milliseconds kTurnInterval{100};

    // Marks a handler as running for its lifetime (see Destroy).
    class HandlerScope {
    public:
        explicit HandlerScope(SetupFrame& frame);
        ~HandlerScope();
        // A close was requested: the handler leaves at once.
        bool Closing() const { return m_frame.m_closeRequested; }

    private:
        SetupFrame& m_frame;
    };

    // The checks on leaving the options page, in order, for folder as MakeInstallFolder made it
    // (folderUse). false when the wizard stays on the page.
    bool LeaveOptionsPage(const char* folder, TextUse folderUse);
    // Whether the page's fields make an installation that would succeed short of its bytes
    // (SetupRessource::CheckInstallation); group := the group field's group. false with
    // *refusal saying why.
    bool CheckOptions(const char* folder, TextUse folderUse, char (&group)[File::kPathSize],
                      InstallRefusal* refusal);
    bool AskQuestion(Message message);
    void RunInstallation(const char* folder);
    bool FindFinishFile(const char* name, char (&path)[File::kPathSize]);

    bool m_enoughSpace;
    std::chrono::steady_clock::time_point m_lastTurn;  // the progress page's last paint and input
    ImagePanel* m_logos[kLogoCount];
    wxNotebook* m_notebook;
    wxPanel* m_pages[kPageCount];
    wxButton* m_buttons[kButtonCount];
    wxStaticText* m_texts[kTextCount];
    wxComboBox* m_combos[kComboCount];
    wxCheckBox* m_checks[kCheckCount];
    wxTextCtrl* m_edits[kEditCount];
    wxRadioBox* m_radios[kRadioCount];
    wxGauge* m_gauges[kGaugeCount];

private:
    unsigned m_paints = 0;  // paints of the progress page and the main panel so far
    wxLongLong m_lastPaint;
    int m_handlersRunning = 0;
    bool m_closeRequested = false;

    void CreateStatusLine();
    // Every control of the tables; returns the text fields and check boxes made with the default
    // height.
    std::vector<wxWindow*> CreateControls(wxPanel* mainPanel);
    void ProposeFolder();
    // Brings the progress page and the buttons on screen up to date (untilStill: with the
    // animated changes of the buttons' states); see ShowProgress.
    void PaintProgress(bool untilStill);

    wxDECLARE_EVENT_TABLE();
};

// The notebook's pages, one row per page.
extern const WindowLayout g_pageLayout[SetupFrame::kPageCount];

extern SetupFrame* g_setupFrame;
