// The wizard frame: construction from the layout tables, the event table and the progress
// display. Texts and disk space are in u_setupFrameTexts.cpp, the page flow in
// u_setupFramePages.cpp.
#include "main/u_setupFrame.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/time.h>
#include <wx/utils.h>

#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "dynList/s_stringList.h"
#include "main/u_imagePanel.h"
#include "main/u_setupFile.h"
#include "main/u_setupFolder.h"
#include "main/u_setupLanguage.h"
#include "main/u_setupRessource.h"
#include "main/u_wxBridge.h"
#include "system/s_system.h"
#include "platform/ext_toolkit.h"

#define TRACE_UNIT "main/u_setupFrame"

SetupFrame* g_setupFrame = nullptr;

wxBEGIN_EVENT_TABLE(SetupFrame, wxFrame)
    EVT_NOTEBOOK_PAGE_CHANGING(wxID_ANY, SetupFrame::OnPageChanging)
        EVT_COMBOBOX(SetupFrame::ID_COMBO_LANGUAGE, SetupFrame::OnLanguage)
            EVT_CHECKBOX(SetupFrame::ID_CHECK_TERMS, SetupFrame::OnTermsChecked)
                EVT_BUTTON(SetupFrame::ID_BUTTON_CANCEL, SetupFrame::OnCancel)
                    EVT_BUTTON(SetupFrame::ID_BUTTON_BACK, SetupFrame::OnBack)
                        EVT_BUTTON(SetupFrame::ID_BUTTON_NEXT, SetupFrame::OnNext)
                            EVT_BUTTON(SetupFrame::ID_BUTTON_BROWSE, SetupFrame::OnBrowse)
                                EVT_TEXT(SetupFrame::ID_EDIT_FOLDER, SetupFrame::OnFolderChanged)
                                    wxEND_EVENT_TABLE()

                                        namespace {
    const int kFrameWidth = 400;
    const int kFrameHeight = 500;
    // The layout tables were drawn for the Windows dialog font of 8 points. GTK's default is larger
    // and its sans-serif wider: at 7.5 points every label of either language fits its table size.
    const double kDialogFontSize = 7.5;
    const int kStatusWidths[3] = {-1, 242, -1};
    // How long a progress report waits for the page's paint (the progress page hidden: never), how
    // long the screen must stay unpainted to count as still, and how long changed button states may
    // take to be drawn.
    const int kPaintWaitMs = 50;
    const int kStillMs = 40;
    const int kAnimationWaitMs = 600;

    template <class Row, size_t N>
    constexpr int Rows(const Row(&)[N]) {
        return static_cast<int>(N);
    }

    // The controls that carry headings (and the terms box with its second line) are bold.
    const TextSlot kBoldTexts[] = {kLanguagePromptText, kTermsSecondLineText, kFolderHeadingText,
                                   kGroupHeadingText,   kProgressHeadingText, kResultText};

    // GTK's natural heights exceed those the tables were drawn for (a button is about 34 pixels
    // high, a text field 27, a check box 22): a text field or check box of default height ends
    // where the next control below it on the same panel begins (a check box's focus frame would
    // otherwise run through the text under it). Buttons keep theirs, which they need to draw.
    void FitDefaultHeights(const std::vector<wxWindow*>& controls) {
        for (wxWindow* control : controls) {
            const wxRect rect = control->GetRect();
            int height = rect.height;
            for (const wxWindow* other : control->GetParent()->GetChildren()) {
                const wxRect below = other->GetRect();
                if (below.y > rect.y && below.x <= rect.GetRight() && rect.x <= below.GetRight())
                    height = std::min(height, below.y - rect.y);
            }
            if (height < rect.height) control->SetSize(rect.x, rect.y, rect.width, height);
        }
    }

    void MakeBold(wxWindow * control) {
        wxFont font = control->GetFont();
        font.SetWeight(wxFONTWEIGHT_BOLD);
        control->SetFont(font);
    }

}  // namespace

SetupFrame::SetupFrame(const wxString& title)
    : wxFrame(NULL, wxID_ANY, title, wxDefaultPosition, wxSize(kFrameWidth, kFrameHeight),
              wxDEFAULT_FRAME_STYLE & ~wxMAXIMIZE_BOX),
      m_enoughSpace(false) {
    g_log.Write(1, TRACE_UNIT, __LINE__, "initializing main frame");
    g_setupProgress = this;
    SetIcons(LoadResourceIcons("APP_ICON"));
    CreateStatusLine();

    SetFont(wxFont(wxFontInfo(kDialogFontSize).Family(wxFONTFAMILY_SWISS)));
    wxPanel* mainPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxTAB_TRAVERSAL | wxNO_BORDER);
    FitDefaultHeights(CreateControls(mainPanel));
    // GTK's buttons reach 34 pixels below y = 420, which a window manager's title bar inside
    // the 400 x 500 would cover: a client size set explicitly keeps the room the frame has
    // without decorations and puts them outside.
    SetClientSize(GetClientSize());
    for (TextSlot text : kBoldTexts) MakeBold(m_texts[text]);
    MakeBold(m_checks[kTermsCheck]);

    for (uint32_t language = 0; language < SetupLanguage::kLanguageCount; ++language)
        m_combos[kLanguageCombo]->Append(ToWxString(g_setupLanguage->GetLanguageName(language)));
    g_setupLanguage->DetectLanguage();
    m_combos[kLanguageCombo]->SetSelection(static_cast<int>(g_setupLanguage->GetLanguage()));

    m_checks[kTermsCheck]->SetValue(false);
    m_checks[kInfoCheck]->SetValue(true);
    m_checks[kStartCheck]->SetValue(true);
    SetPage(LanguagePage);
    ProposeFolder();
    UpdateTexts();
    UpdateDiskSpace();
    auto countPaint = [this](wxPaintEvent& event) {
        ++m_paints;
        m_lastPaint = wxGetLocalTimeMillis();
        event.Skip();
    };
    m_pages[ProgressPage]->Bind(wxEVT_PAINT, countPaint);
    m_buttons[kNextButton]->GetParent()->Bind(wxEVT_PAINT, countPaint);
}

SetupFrame::~SetupFrame() {
    // Neither the application's key filter nor an installation may reach a destroyed frame.
    if (g_setupFrame == this) g_setupFrame = nullptr;
    if (g_setupProgress == this) g_setupProgress = nullptr;
}

bool SetupFrame::Destroy() {
    m_closeRequested = true;
    return m_handlersRunning > 0 || wxFrame::Destroy();
}

SetupFrame::HandlerScope::HandlerScope(SetupFrame& frame) : m_frame(frame) {
    ++m_frame.m_handlersRunning;
}

SetupFrame::HandlerScope::~HandlerScope() {
    if (--m_frame.m_handlersRunning == 0 && m_frame.m_closeRequested) m_frame.wxFrame::Destroy();
}

void SetupFrame::CreateStatusLine() {
    wxStatusBar* status = CreateStatusBar(3, wxSTB_SIZEGRIP | wxFULL_REPAINT_ON_RESIZE, 0);
    wxFont font = *wxSWISS_FONT;
    font.SetPointSize(font.GetPointSize() - 1);
    status->SetFont(font);
    status->SetStatusWidths(3, kStatusWidths);
    char version[16];
    g_strUtil.Copy(version, sizeof(version), g_strUtil.FormatVersion(Log::kAppVersion));
    SetStatusText(ToWxString(g_strUtil.Format("Setup V%s - %s - wxGTK", version, __DATE__)), 1);
}

std::vector<wxWindow*> SetupFrame::CreateControls(wxPanel* mainPanel) {
    m_notebook = new wxNotebook(mainPanel, wxID_ANY, wxPoint(10, 55), wxSize(375, 360), 0);
    for (int i = 0; i < Rows(g_logoLayout); ++i) {
        const WindowLayout& row = g_logoLayout[i];
        m_logos[i] = new ImagePanel(mainPanel, row.id, row.pos, row.size, row.style, row.name);
    }
    for (int i = 0; i < kPageCount; ++i) {
        m_pages[i] = new wxPanel(m_notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL | wxNO_BORDER);
        // The rows' ids are image indexes, but the notebook has no images: the tabs show text.
        m_notebook->AddPage(m_pages[i], g_pageLayout[i].name, false);
    }
    auto parentOf = [&](const ControlLayout& row) -> wxWindow* {
        return row.page < 0 ? static_cast<wxWindow*>(mainPanel) : m_pages[row.page];
    };
    for (int i = 0; i < Rows(g_buttonLayout); ++i) {
        const ControlLayout& row = g_buttonLayout[i];
        m_buttons[i] = new wxButton(parentOf(row), row.id, row.label, row.pos, row.size, row.style);
    }
    for (int i = 0; i < Rows(g_textLayout); ++i) {
        const ControlLayout& row = g_textLayout[i];
        m_texts[i] =
            new wxStaticText(parentOf(row), row.id, row.label, row.pos, row.size, row.style);
    }
    for (int i = 0; i < Rows(g_comboLayout); ++i) {
        const ControlLayout& row = g_comboLayout[i];
        m_combos[i] =
            new wxComboBox(parentOf(row), row.id, row.label, row.pos, row.size, 0, NULL, row.style);
    }
    std::vector<wxWindow*> fitted;
    for (int i = 0; i < Rows(g_checkLayout); ++i) {
        const ControlLayout& row = g_checkLayout[i];
        m_checks[i] = new wxCheckBox(parentOf(row), row.id, row.label, row.pos, row.size, 0);
        if (row.size.y == wxDefaultCoord) {
            // Without the theme's padding a check box fits a row of the layout undamaged.
            RemoveVerticalPadding(m_checks[i]->GetHandle());
            m_checks[i]->InvalidateBestSize();
            m_checks[i]->SetSize(wxDefaultCoord, wxDefaultCoord, wxDefaultCoord,
                                 m_checks[i]->GetBestSize().y);
            fitted.push_back(m_checks[i]);
        }
    }
    for (int i = 0; i < Rows(g_editLayout); ++i) {
        const ControlLayout& row = g_editLayout[i];
        m_edits[i] = new wxTextCtrl(parentOf(row), row.id, row.label, row.pos, row.size, row.style);
        if (row.size.y == wxDefaultCoord) fitted.push_back(m_edits[i]);
    }
    for (int i = 0; i < Rows(g_radioLayout); ++i) {
        const ControlLayout& row = g_radioLayout[i];
        m_radios[i] =
            new wxRadioBox(parentOf(row), row.id, row.label, row.pos, row.size,
                           g_radioChoices[i].count, g_radioChoices[i].labels, 1, row.style);
    }
    for (int i = 0; i < Rows(g_gaugeLayout); ++i) {
        const ControlLayout& row = g_gaugeLayout[i];
        m_gauges[i] =
            new wxGauge(parentOf(row), row.id, row.style, row.pos, row.size, wxGA_HORIZONTAL);
    }
    return fitted;
}

void SetupFrame::ProposeFolder() {
    char folder[StringEntry::kTextSize];
    if (!g_setupRessource.IsUpdate()) {
        // The programs folder and the archive's sub-folder, which begins with '\'.
        g_strUtil.Copy(
            folder, sizeof(folder),
            g_system.GetProgramFilesDir(g_setupRessource.GetString(SetupFile::kInstallFolder)));
        m_checks[kDesktopCheck]->SetValue(true);
    } else {
        g_strUtil.Copy(folder, sizeof(folder),
                       g_setupRessource.GetString(SetupFile::kInstallFolder));
        m_radios[kUsersRadio]->Disable();
        m_checks[kDesktopCheck]->SetValue(false);
    }
    UseSlashes(folder);
    m_edits[kFolderEdit]->SetValue(ToWxString(folder));
}

void SetupFrame::ShowProgress(uint64_t done, uint64_t total, const char* format, ...) {
    TRACE_BEGIN
    char line[kLineSize] = "";
    if (format != NULL) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
    }
    m_texts[kProgressLineText]->SetLabelText(ToWxString(line));
    // Whole KiB; the toolkit's gauge holds an int and checks its value against the range.
    const int range = static_cast<int>(std::min<uint64_t>(total / 1024, INT_MAX));
    m_gauges[kProgressGauge]->SetRange(range);
    m_gauges[kProgressGauge]->SetValue(static_cast<int>(std::min<uint64_t>(done / 1024, range)));
    // Between turns the toolkit neither paints nor handles input: a turn per file of a client of
    // thousands of small files would cost more than unpacking them.
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (done < total && now - m_lastTurn < kTurnInterval) return;
    PaintProgress(false);
    m_lastTurn = std::chrono::steady_clock::now();
    TRACE_END()
}

bool SetupFrame::CancelRequested() {
    TRACE_BEGIN
    // A close asked for during the last step may still wait among the toolkit's input. Taking it
    // in is no turn: the next report's paint stays due.
    if (std::chrono::steady_clock::now() - m_lastTurn >= kTurnInterval) ProcessPendingInput();
    return m_closeRequested;
    TRACE_END(false)
}

void SetupFrame::PaintProgress(bool untilStill) {
    // GTK restyles, lays out and paints on its frame clock, which a quick installation outruns:
    // while the next (large) file is written the screen would keep an older gauge and older
    // button states than the line. So the page is painted whole before the installation goes
    // on; after the buttons' states changed, until their animated change has ended (no paint
    // for two frames). Meanwhile input and repaints only: no idle processing, which the
    // installation does not expect in its midst.
    const unsigned painted = m_paints;
    m_pages[ProgressPage]->Refresh();
    const wxLongLong start = wxGetLocalTimeMillis();
    for (;;) {
        ProcessPendingInput();
        const wxLongLong now = wxGetLocalTimeMillis();
        if (m_paints != painted && (!untilStill || now - m_lastPaint >= kStillMs)) return;
        if (now - start >= (untilStill ? kAnimationWaitMs : kPaintWaitMs)) return;
        wxMilliSleep(1);
    }
}
