// The wizard in-process: a toolkit application (with its own X server) builds the real frame over
// archives packed by the build tool's library, answers the message boxes from a script and walks
// the pages as a user does, through the controls' own events.
#include "main/u_setupFrame.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dirdlg.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "file_bytes.h"
#include "file_guards.h"
#include "main/u_imagePanel.h"
#include "main/u_setupFolder.h"
#include "main/u_setupApp.h"
#include "main/u_setupFile.h"
#include "main/u_setupLanguage.h"
#include "main/u_setupRessource.h"
#include "main/u_wxBridge.h"
#include "platform/ext_text.h"
#include "platform/win32.h"
#include "registry_sandbox.h"
#include "system/s_crc32.h"
#include "system/s_registry.h"
#include "temp_folder.h"
#include "tester_manifest.h"
#include "unlisted_entries.h"
#include "user_places.h"
#include "tools/setupArchiveBuilder.h"
#include "wizard_layout.h"
#include "wizard_native.h"
#include <gtk/gtk.h>          // answers the toolkit's own folder dialog
#include "private_display.h"  // last: Xlib's macros would spoil the toolkit's headers

namespace fs = std::filesystem;

namespace {

// The frame with its controls in view; it records the installation's progress calls and lets
// a test act while the installation runs.
struct WizardProbe : SetupFrame {
    struct Progress {
        uint64_t done, total;
        std::string line;
    };

    WizardProbe() : SetupFrame(wxT("N/A")) {}

    using SetupFrame::kTurnInterval;
    using SetupFrame::m_buttons;
    using SetupFrame::m_checks;
    using SetupFrame::m_combos;
    using SetupFrame::m_edits;
    using SetupFrame::m_enoughSpace;
    using SetupFrame::m_gauges;
    using SetupFrame::m_logos;
    using SetupFrame::m_notebook;
    using SetupFrame::m_pages;
    using SetupFrame::m_radios;
    using SetupFrame::m_texts;

    int Page() const { return m_notebook->GetSelection(); }

    void ShowProgress(uint64_t done, uint64_t total, const char* format, ...) override {
        char line[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        progress.push_back({done, total, line});
        if (duringInstallation) duringInstallation();
        SetupFrame::ShowProgress(done, total, "%s", line);
        if (afterProgress) afterProgress();
    }

    std::vector<Progress> progress;
    std::function<void()> duringInstallation;
    std::function<void()> afterProgress;
};

struct Box {
    std::string caption, text;
    UINT type;
};

wxString MessageText(Message id, uint32_t language = 0) {
    return ToWxString(g_texts[id][language]);
}

std::string Utf8(const wxString& text) {
    return std::string(text.utf8_str());
}

// The toolkit's events come in their own time; these let them arrive and be handled, idle time
// (which deletes closed windows) included.
void Settle() {
    for (int i = 0; i < 10; ++i) {
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Programs started by the wizard run on their own: a file they write appears in its time.
bool AwaitFile(const std::string& path, int milliseconds = 5000) {
    for (int i = 0; i < milliseconds / 10 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(path);
}
const int kNothingStarts = 300;  // how long a test waits to see that no program was started

// The height a static text's label takes when its words wrap at the control's width.
int WrappedHeight(wxStaticText* text) {
    wxClientDC dc(text);
    dc.SetFont(text->GetFont());
    wxArrayString words = wxSplit(text->GetLabelText(), ' ', 0);
    int lines = 1;
    wxString line;
    for (const wxString& word : words) {
        const wxString longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && dc.GetTextExtent(longer).x > text->GetSize().x) {
            ++lines;
            line = word;
        } else {
            line = longer;
        }
    }
    return lines * dc.GetCharHeight();
}

class WizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (g_setupLanguage == nullptr) g_setupLanguage = new SetupLanguage();
        g_setupLanguage->SetLanguage(0);
        m_sandbox.Setenv("LANG", "en_US.UTF-8");
        m_sandbox.Unsetenv("LC_ALL");
        m_sandbox.Unsetenv("LC_MESSAGES");
        ASSERT_TRUE(g_registry.CreateKey(HKEY_LOCAL_MACHINE, kWindowsKey));
        ASSERT_TRUE(
            g_registry.SetString(HKEY_LOCAL_MACHINE, kWindowsKey, "ProgramFilesDir", "/games"));
        m_previousBox = SetMessageBoxHandler([this](HWND, LPCSTR text, LPCSTR caption, UINT type) {
            m_boxes.push_back({caption, text, type});
            if (m_answers.empty()) {
                ADD_FAILURE() << "unexpected box: " << caption << " " << text;
                return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;  // Yes stays where it is
            }
            const int answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
        // The finish page's "open" goes to the desktop's handler: this one only notes the file.
        WriteFileBytes(m_tools / "xdg-open",
                       "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (m_tools / "opened") + "\"\n");
        fs::permissions(m_tools / "xdg-open", fs::perms::owner_all);
        m_sandbox.Setenv("PATH", m_tools.Str() + ":" + std::getenv("PATH"));

        WriteClientFile("bin/updater.exe",
                        "#!/bin/sh\necho started > \"$(dirname \"$0\")/../updater.ran\"\n");
        WriteClientFile("data/maps/sea.map", std::string(5000, '~') + "island\n");
        WriteClientFile("readme_deutsch.txt", "Lies mich.\n");
        WriteClientFile("readme_english.txt", "Read me.\n");
        // Every shortcut starts the updater, which only notes that it ran.
        const std::string updater = "bin/updater.exe";
        m_manifest =
            TesterManifest(m_client.Str(), {0, 0, 1, 1500, 7, 0, 0}, "Tester Group",
                           {"Terms of use", "", "Accept them."},
                           {"Nutzungsbedingungen", "", "Akzeptieren Sie sie.",
                            "Gr\xFC\xDF"
                            "e"},
                           {updater, updater, updater, "readme_english.txt", "readme_deutsch.txt"});
    }

    void TearDown() override {
        if (g_setupFrame != nullptr) g_setupFrame->Destroy();
        Settle();
        EXPECT_EQ(nullptr, g_setupFrame);
        g_setupRessource.Release();
        SetMessageBoxHandler(m_previousBox);
        if (m_realBoxes) SetFocusProvider(m_previousFocus);
        EXPECT_TRUE(m_answers.empty()) << m_answers.size() << " answers left";
    }

    void WriteClientFile(const std::string& path, const std::string& bytes) {
        WriteFileBytes(m_client / path, bytes);
        m_clientBytes += bytes.size();
    }

    // Packs the client; a patch may set an entry's unpacked size (the reader only adds them up).
    void Load(std::vector<std::pair<std::string, uint32_t>> sizes = {}) {
        std::vector<std::string> inputs;
        std::string error;
        ASSERT_TRUE(BuildSetupArchive(m_manifest, 1, nullptr, &m_archive, &inputs, &error))
            << error;
        for (const auto& patch : sizes) {
            const std::string name = patch.first + '\0';
            const auto at =
                std::search(m_archive.begin(), m_archive.end(), name.begin(), name.end());
            ASSERT_NE(m_archive.end(), at) << patch.first;
            const size_t offset =
                (at - m_archive.begin()) + name.size() + 4 * SetupFile::kUnpackedSize;
            for (int i = 0; i < 4; ++i)
                m_archive[offset + i] = static_cast<uint8_t>(patch.second >> (8 * i));
        }
        const uint32_t size = static_cast<uint32_t>(m_archive.size());
        ASSERT_TRUE(g_setupRessource.InitFromMemory(m_archive.data(), size,
                                                    g_crc32.Compute(m_archive.data(), size, true)));
    }

    void Open() {
        m_frame = new WizardProbe();
        g_setupFrame = m_frame;
        m_frame->Centre(wxBOTH);
        m_frame->Show();
        Settle();
    }

    void LoadAndOpen() {
        Load();
        Open();
    }

    void Click(wxButton* button) {
        ASSERT_TRUE(button->IsEnabled() && button->IsShownOnScreen())
            << Utf8(button->GetLabelText());
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
    }
    void Next() { Click(m_frame->m_buttons[kNextButton]); }
    void Back() { Click(m_frame->m_buttons[kBackButton]); }

    void Tick(wxCheckBox* box, bool value) {
        box->SetValue(value);
        wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
        event.SetInt(value);
        event.SetEventObject(box);
        box->ProcessWindowEvent(event);
    }

    void ChooseLanguage(int language) {
        wxComboBox* combo = m_frame->m_combos[kLanguageCombo];
        combo->SetSelection(language);
        wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
        event.SetInt(language);
        event.SetEventObject(combo);
        combo->ProcessWindowEvent(event);
    }

    // The ways a user closes the wizard, through the X server.
    enum CloseBy { kCancel, kEscape, kCloseBox };
    void RequestClose(CloseBy by) {
        if (by == kEscape)
            PressEscapeIn(m_frame->m_buttons[kCancelButton]);
        else if (by == kCancel)
            ClickOn(m_frame->m_buttons[kCancelButton]);
        else
            PressCloseBoxOf(m_frame);
    }

    // The program's own message boxes from here on, modal dialogs with loops of their own (noted
    // in m_boxes all the same); DialogAnswers answers them.
    void UseRealBoxes() {
        const MessageBoxHandler recorder = SetMessageBoxHandler(nullptr);
        m_previousFocus = SetFocusProvider(nullptr);
        m_realBoxes = true;
        InstallMessageBoxes();
        const MessageBoxHandler real = SetMessageBoxHandler(recorder);
        SetMessageBoxHandler([this, real](HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
            m_boxes.push_back({caption, text, type});
            return real(owner, text, caption, type);
        });
    }

    void SetFolder(const wxString& folder) { m_frame->m_edits[kFolderEdit]->SetValue(folder); }
    std::string Target() const { return m_target / "inst"; }

    // From the language page to the options page, the terms accepted, the folder set.
    void GoToOptions(const wxString& folder) {
        Next();
        Tick(m_frame->m_checks[kTermsCheck], true);
        Next();
        ASSERT_EQ(SetupFrame::OptionsPage, m_frame->Page());
        SetFolder(folder);
    }

    // The boxes shown since the last look are those messages, in order (a placeholder of a
    // message stands for any text; a refusal's line naming its cause is left out here).
    void ExpectBoxes(const std::vector<Message>& messages, const std::string& what) {
        std::vector<std::string> seen;
        for (const Box& box : m_boxes) {
            const std::string text = box.text;
            const bool refusal = text.rfind(g_texts[kMsgFolderUnusable][Language()], 0) == 0 ||
                                 text.rfind(g_texts[kMsgNeedsAdminRights][Language()], 0) == 0;
            seen.push_back(refusal ? text.substr(0, text.find('\n')) : text);
        }
        std::vector<std::string> expected;
        for (Message message : messages) {
            const std::string text = g_texts[message][Language()];
            const size_t placeholder = text.find('%');
            expected.push_back(text);
            const size_t at = expected.size() - 1;
            if (placeholder == std::string::npos || at >= seen.size()) continue;
            const std::string before = text.substr(0, placeholder),
                              after = text.substr(placeholder + 2);
            const std::string& actual = seen[at];
            if (actual.size() >= before.size() + after.size() &&
                actual.compare(0, before.size(), before) == 0 &&
                actual.compare(actual.size() - after.size(), after.size(), after) == 0)
                expected[at] = actual;
        }
        EXPECT_EQ(expected, seen) << what;
        m_boxes.clear();
    }

    static uint32_t Language() { return g_setupLanguage->GetLanguage(); }

    // The one box shown since the last look is the refusal box with the line naming cause, whose
    // placeholder is path; the path "*" stands for any.
    void ExpectRefusal(Message cause, const std::string& path, const std::string& what,
                       Message box = kMsgFolderUnusable) {
        ASSERT_EQ(1u, m_boxes.size()) << what;
        const std::string text = m_boxes[0].text;
        m_boxes.clear();
        const std::string first = std::string(g_texts[box][Language()]) + "\n";
        ASSERT_EQ(first, text.substr(0, first.size())) << what;
        const std::string line = g_texts[cause][Language()];
        const size_t at = line.find("%s");
        if (at == std::string::npos) {
            EXPECT_EQ(line, text.substr(first.size())) << what;
            return;
        }
        const std::string after = line.substr(at + 2);
        const std::string shown = text.substr(first.size());
        ASSERT_EQ(line.substr(0, at), shown.substr(0, at)) << what << ": " << shown;
        ASSERT_GE(shown.size(), at + after.size()) << what;
        EXPECT_EQ(after, shown.substr(shown.size() - after.size())) << what;
        if (path != "*") {
            EXPECT_EQ(path, Utf8FromProgramText(
                                shown.substr(at, shown.size() - at - after.size()).c_str()))
                << what;
        }
    }

    static constexpr const char* kWindowsKey = "Software\\Microsoft\\Windows\\CurrentVersion";
    static constexpr const char* kShellFoldersKey =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

    RegistrySandbox m_sandbox;
    TempFolder m_client;
    TempFolder m_target;
    TempFolder m_tools;
    SetupManifest m_manifest;
    uint64_t m_clientBytes = 0;
    std::vector<uint8_t> m_archive;  // read in place while loaded
    WizardProbe* m_frame = nullptr;
    std::vector<Box> m_boxes;
    std::deque<int> m_answers;
    MessageBoxHandler m_previousBox;
    FocusProvider m_previousFocus;
    bool m_realBoxes = false;

    struct Refusal;
    // Next on the options page, with c prepared, shows kMsgFolderUnusable alone and writes nothing.
    void ExpectRefusedBeforeStart(const Refusal& c);
};

// ---- construction ----

TEST_F(WizardTest, ControlsStandWhereTheTablesPutThem) {
    LoadAndOpen();
    WizardProbe& frame = *m_frame;
    EXPECT_EQ(wxSize(400, 500), frame.GetSize());
    EXPECT_FALSE(frame.GetWindowStyle() & wxMAXIMIZE_BOX);
    EXPECT_EQ("Tester V1.500 - Installation", Utf8(frame.GetTitle()));
    EXPECT_EQ(3u, frame.GetIcons().GetIconCount());

    wxWindow* mainPanel = frame.m_notebook->GetParent();
    EXPECT_EQ(wxRect(10, 55, 375, 360), frame.m_notebook->GetRect());
    const WizardLayout layout = ReadWizardLayout(RIV_TEST_DATA "/wizard_layout.txt");
    const std::vector<LayoutRow> pages = layout.Rows("page");
    ASSERT_EQ(pages.size(), frame.m_notebook->GetPageCount());
    for (const LayoutRow& page : pages) {
        // The rows' ids are image indexes, but GTK refuses an index where the notebook has no
        // images: the tabs carry text only, which is all they show either way.
        wxPanel* panel = frame.m_pages[page.row];
        EXPECT_EQ(page.label, Utf8(frame.m_notebook->GetPageText(page.row)));
        EXPECT_EQ(panel, frame.m_notebook->GetPage(page.row));
        EXPECT_EQ(wxTAB_TRAVERSAL | wxNO_BORDER, panel->GetWindowStyleFlag()) << page.row;
    }
    auto controls = [](const auto& array) {
        return std::vector<wxWindow*>(std::begin(array), std::end(array));
    };
    const std::map<std::string, std::vector<wxWindow*>> kinds = {
        {"logo", controls(frame.m_logos)},   {"button", controls(frame.m_buttons)},
        {"text", controls(frame.m_texts)},   {"combo", controls(frame.m_combos)},
        {"check", controls(frame.m_checks)}, {"edit", controls(frame.m_edits)},
        {"radio", controls(frame.m_radios)}, {"gauge", controls(frame.m_gauges)},
    };
    for (const auto& kind : kinds) {
        const std::vector<LayoutRow> rows = layout.Rows(kind.first);
        ASSERT_EQ(rows.size(), kind.second.size()) << kind.first;
        for (const LayoutRow& row : rows) {
            wxWindow* parent =
                row.parent == LayoutRow::kMainPanel ? mainPanel : frame.m_pages[row.parent];
            ExpectLaidOut(row, kind.second[row.row], parent, layout);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"English", "Deutsch"}),
              (std::vector<std::string>{Utf8(frame.m_combos[kLanguageCombo]->GetString(0)),
                                        Utf8(frame.m_combos[kLanguageCombo]->GetString(1))}));

    // The status bar's middle field holds the version line, whole.
    wxStatusBar* status = frame.GetStatusBar();
    ASSERT_EQ(3, status->GetFieldsCount());
    EXPECT_EQ("", Utf8(status->GetStatusText(0)));
    EXPECT_EQ("", Utf8(status->GetStatusText(2)));
    const wxString version = status->GetStatusText(1);
    EXPECT_EQ(0u, Utf8(version).find(std::string("Setup V1.69 - ") + __DATE__ + " - "))
        << Utf8(version);
    wxRect field;
    ASSERT_TRUE(status->GetFieldRect(1, field));
    EXPECT_EQ(242, status->GetStatusWidth(1));
    wxClientDC dc(status);
    dc.SetFont(status->GetFont());
    EXPECT_LT(dc.GetTextExtent(version).x, field.width - 4);
}

TEST_F(WizardTest, NoControlCoversOrClipsAnotherInEitherLanguage) {
    LoadAndOpen();
    WizardProbe& frame = *m_frame;
    // Pages show their controls only while selected; the rectangles hold for every page.
    std::vector<wxWindow*> panels = {frame.m_notebook->GetParent()};
    panels.insert(panels.end(), frame.m_pages, frame.m_pages + 5);
    for (int language = 0; language < 2; ++language) {
        ChooseLanguage(language);
        for (wxWindow* panel : panels) {
            const wxSize room = panel->GetClientSize();
            const wxWindowList& children = panel->GetChildren();
            for (auto a = children.begin(); a != children.end(); ++a) {
                const wxRect rect = (*a)->GetRect();
                const std::string name =
                    Utf8((*a)->GetLabel()) + " (" + Utf8((*a)->GetName()) + ")";
                SCOPED_TRACE("language " + std::to_string(language) + ": " + name);
                EXPECT_TRUE(wxRect(room).Contains(rect))
                    << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
                for (auto b = std::next(a); b != children.end(); ++b) {
                    EXPECT_FALSE(rect.Intersects((*b)->GetRect()))
                        << "overlaps " << Utf8((*b)->GetLabel());
                }
            }
        }
        // Every label fits its control, as GTK measures it: the radio box and static texts by
        // their natural size, check boxes by their natural width;
        // a button's centred label may use its padding, so only its frame must stay clear.
        auto expectFits = [](wxWindow* control, wxSize need) {
            EXPECT_LE(need.x, control->GetSize().x) << Utf8(control->GetLabel());
            EXPECT_LE(need.y, control->GetSize().y) << Utf8(control->GetLabel());
        };
        for (wxButton* button : frame.m_buttons) {
            wxClientDC dc(button);
            dc.SetFont(button->GetFont());
            expectFits(button, dc.GetTextExtent(button->GetLabelText()) + wxSize(8, 0));
        }
        // A check box fitted to the line below it keeps its label's line and the indicator.
        for (wxCheckBox* box : frame.m_checks)
            expectFits(box, wxSize(box->GetBestSize().x, std::max(box->GetCharHeight(), 14)));
        expectFits(frame.m_radios[kUsersRadio], frame.m_radios[kUsersRadio]->GetBestSize());
        for (int i = 0; i < kTextCount; ++i) {
            wxStaticText* text = frame.m_texts[i];
            const wxSize natural = text->GetBestSize();
            if (i == kGroupHintText) {
                // The hint wraps at its width: the lines it needs must fit its height.
                expectFits(text, wxSize(text->GetSize().x, WrappedHeight(text)));
                continue;
            }
            expectFits(text, natural);
        }
        for (int i : {kFolderEdit, kGroupEdit})
            EXPECT_GE(frame.m_edits[i]->GetSize().y, frame.m_edits[i]->GetCharHeight() + 6);
    }
}

// ---- buttons, tabs, terms and language ----

TEST_F(WizardTest, ButtonsFollowThePage) {
    LoadAndOpen();
    WizardProbe& frame = *m_frame;
    struct State {
        bool cancel, back, next;
        Message nextLabel;
    };
    auto expectState = [&](int page, State state, const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(page, frame.Page());
        EXPECT_EQ(state.cancel, frame.m_buttons[kCancelButton]->IsEnabled());
        EXPECT_EQ(state.back, frame.m_buttons[kBackButton]->IsEnabled());
        EXPECT_EQ(state.next, frame.m_buttons[kNextButton]->IsEnabled());
        EXPECT_EQ(MessageText(state.nextLabel), frame.m_buttons[kNextButton]->GetLabelText());
        EXPECT_EQ(MessageText(kMsgCancel), frame.m_buttons[kCancelButton]->GetLabelText());
        EXPECT_EQ(MessageText(kMsgBack), frame.m_buttons[kBackButton]->GetLabelText());
    };
    expectState(SetupFrame::LanguagePage, {true, false, true, kMsgNext}, "language page");
    Next();
    expectState(SetupFrame::TermsPage, {true, true, false, kMsgNext}, "terms page, box not ticked");
    Tick(frame.m_checks[kTermsCheck], true);
    expectState(SetupFrame::TermsPage, {true, true, true, kMsgNext}, "terms page, box ticked");
    Next();
    expectState(SetupFrame::OptionsPage, {true, true, true, kMsgStart}, "options page");
    Back();
    expectState(SetupFrame::TermsPage, {true, true, true, kMsgNext}, "back on the terms page");
    Back();
    expectState(SetupFrame::LanguagePage, {true, false, true, kMsgNext},
                "back on the language page");
    Next();
    Next();
    SetFolder(Target());
    std::vector<State> during;
    frame.duringInstallation = [&] {
        during.push_back({frame.m_buttons[kCancelButton]->IsEnabled(),
                          frame.m_buttons[kBackButton]->IsEnabled(),
                          frame.m_buttons[kNextButton]->IsEnabled(), kMsgNext});
        EXPECT_EQ(SetupFrame::ProgressPage, frame.Page());
        EXPECT_EQ(MessageText(kMsgNext), frame.m_buttons[kNextButton]->GetLabelText());
    };
    Next();
    ASSERT_FALSE(during.empty());
    for (const State& state : during) EXPECT_TRUE(state.cancel && !state.back && !state.next);
    expectState(SetupFrame::FinishPage, {false, false, true, kMsgFinished}, "finish page");
    EXPECT_EQ(MessageText(kMsgInstallSucceeded), frame.m_texts[kResultText]->GetLabelText());
    EXPECT_TRUE(frame.m_checks[kInfoCheck]->IsShown() && frame.m_checks[kStartCheck]->IsShown());
}

TEST_F(WizardTest, TabClicksNeverChangeThePage) {
    LoadAndOpen();
    WizardProbe& frame = *m_frame;
    // Where each tab lies: the notebook answers for points of its tab strip.
    std::vector<wxPoint> tabs(5, wxDefaultPosition);
    for (int x = 0; x < frame.m_notebook->GetSize().x; ++x) {
        const int tab = frame.m_notebook->HitTest(wxPoint(x, 15));
        if (tab != wxNOT_FOUND && tabs[tab] == wxDefaultPosition) tabs[tab] = wxPoint(x + 5, 15);
    }
    for (int from : {0, 1}) {
        for (int to = 0; to < 5; ++to) {
            if (to == from) continue;
            ASSERT_NE(wxDefaultPosition, tabs[to]) << "tab " << to;
            ClickOn(frame.m_notebook, tabs[to]);
            Settle();
            EXPECT_EQ(from, frame.Page()) << from << " -> " << to;
        }
        if (from == 0) Next();
    }
}

// Runs a function every 50 ms while the toolkit runs its loops, a dialog's own among them.
class EveryFewMs : public wxTimer {
public:
    explicit EveryFewMs(std::function<void()> function) : m_function(std::move(function)) {}
    void Notify() override { m_function(); }

private:
    std::function<void()> m_function;
};

// Whether the chooser has exactly path selected.
bool Selected(GtkFileChooser* chooser, const std::string& path) {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    const bool selected =
        names != nullptr && names->next == nullptr && path == static_cast<const char*>(names->data);
    g_slist_free_full(names, g_free);
    return selected;
}

// Browse opens the toolkit's real folder dialog: Cancel keeps the typed folder, a chosen folder
// replaces it (and the disk space follows the field). The dialog is answered from inside its own
// loop, as its buttons would answer it.
TEST_F(WizardTest, BrowseReplacesTheFolderOnlyWithAChosenOne) {
    LoadAndOpen();
    WizardProbe& frame = *m_frame;
    GoToOptions(Target());
    const std::string chosen = m_target / "chosen";
    fs::create_directories(chosen);
    const struct {
        const char* what;
        int response;
        std::string folder;  // the field afterwards
        int language;        // the buttons speak it
    } cases[] = {
        {"Cancel", GTK_RESPONSE_CANCEL, Target(), 1},
        {"a chosen folder", GTK_RESPONSE_ACCEPT, chosen, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChooseLanguage(c.language);
        std::vector<std::string> labels;
        bool answered = false;
        EveryFewMs timer([&] {
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item != nullptr; item = item->next) {
                GtkWidget* widget = GTK_WIDGET(item->data);
                if (answered || !GTK_IS_FILE_CHOOSER_DIALOG(widget) ||
                    !gtk_widget_get_visible(widget))
                    continue;
                // The chooser selects a name once it has read its folder: answer when it shows.
                GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
                if (c.response == GTK_RESPONSE_ACCEPT && !Selected(chooser, chosen)) {
                    gtk_file_chooser_select_filename(chooser, chosen.c_str());
                    continue;
                }
                answered = true;
                for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT}) {
                    GtkWidget* button =
                        gtk_dialog_get_widget_for_response(GTK_DIALOG(widget), response);
                    labels.push_back(button ? gtk_button_get_label(GTK_BUTTON(button)) : "");
                }
                gtk_dialog_response(GTK_DIALOG(widget), c.response);
            }
            g_list_free(windows);
        });
        timer.Start(50);
        Click(frame.m_buttons[kBrowseButton]);
        timer.Stop();
        EXPECT_TRUE(answered) << "the folder dialog came up";
        EXPECT_EQ(c.folder, Utf8(frame.m_edits[kFolderEdit]->GetValue()));
        EXPECT_EQ((std::vector<std::string>{Utf8(MessageText(kMsgCancel, c.language)),
                                            Utf8(MessageText(kMsgSelect, c.language))}),
                  labels);
    }
}

TEST_F(WizardTest, TermsBoxEnablesNext) {
    LoadAndOpen();
    WizardProbe& frame = *m_frame;
    Next();
    wxButton* next = frame.m_buttons[kNextButton];
    EXPECT_FALSE(next->IsEnabled());
    Tick(frame.m_checks[kTermsCheck], true);
    EXPECT_TRUE(next->IsEnabled());
    Tick(frame.m_checks[kTermsCheck], false);
    EXPECT_FALSE(next->IsEnabled());
    Tick(frame.m_checks[kTermsCheck], true);
    Back();
    Next();
    EXPECT_TRUE(next->IsEnabled()) << "the box stays ticked";
    EXPECT_EQ("Terms of use\n\nAccept them.\n", Utf8(frame.m_edits[kTermsEdit]->GetValue()));
}

TEST_F(WizardTest, LanguageSwitchChangesEveryTextAndRestoresTheGroup) {
    LoadAndOpen();
    WizardProbe& frame = *m_frame;
    frame.m_edits[kGroupEdit]->SetValue(wxT("My Group"));
    SetFolder(Target());
    frame.m_radios[kUsersRadio]->SetSelection(kAllUsers);
    Tick(frame.m_checks[kDesktopCheck], false);
    Tick(frame.m_checks[kInfoCheck], false);
    const wxString available = frame.m_texts[kAvailableSpaceText]->GetLabelText();

    for (uint32_t language : {1u, 0u}) {
        SCOPED_TRACE(language);
        ChooseLanguage(static_cast<int>(language));
        EXPECT_EQ(language, g_setupLanguage->GetLanguage());
        EXPECT_EQ("Tester V1.500 - Installation", Utf8(frame.GetTitle()));
        const std::pair<ButtonSlot, Message> buttons[] = {{kCancelButton, kMsgCancel},
                                                          {kBackButton, kMsgBack},
                                                          {kNextButton, kMsgNext},
                                                          {kBrowseButton, kMsgBrowse}};
        for (const auto& button : buttons)
            EXPECT_EQ(MessageText(button.second, language),
                      frame.m_buttons[button.first]->GetLabelText());
        const std::pair<TextSlot, Message> texts[] = {
            {kLanguagePromptText, kMsgSelectLanguage},   {kTermsSecondLineText, kMsgTermsAccepted},
            {kFolderHeadingText, kMsgInstallFolder},     {kRequiredCaptionText, kMsgRequiredSpace},
            {kAvailableCaptionText, kMsgAvailableSpace}, {kGroupHeadingText, kMsgMenuGroup},
            {kGroupHintText, kMsgMenuGroupHint},         {kProgressHeadingText, kMsgProgress}};
        for (const auto& text : texts)
            EXPECT_EQ(MessageText(text.second, language), frame.m_texts[text.first]->GetLabelText())
                << text.first;
        const std::pair<CheckSlot, Message> checks[] = {{kTermsCheck, kMsgTermsRead},
                                                        {kDesktopCheck, kMsgDesktopIcon},
                                                        {kInfoCheck, kMsgShowInformation}};
        for (const auto& check : checks)
            EXPECT_EQ(MessageText(check.second, language),
                      frame.m_checks[check.first]->GetLabelText());
        EXPECT_EQ(language == 0 ? "Start Tester" : "Tester starten",
                  Utf8(frame.m_checks[kStartCheck]->GetLabelText()));
        EXPECT_EQ(MessageText(kMsgCurrentUser, language),
                  frame.m_radios[kUsersRadio]->GetString(kCurrentUser));
        EXPECT_EQ(MessageText(kMsgAllUsers, language),
                  frame.m_radios[kUsersRadio]->GetString(kAllUsers));
        std::string terms;
        for (const std::string& line : m_manifest.terms[language]) terms += line + "\n";
        EXPECT_EQ(ToWxString(terms.c_str()), frame.m_edits[kTermsEdit]->GetValue());
        EXPECT_EQ(0, frame.m_edits[kTermsEdit]->GetInsertionPoint())
            << "the terms are read from their start";
        EXPECT_EQ("Tester Group", Utf8(frame.m_edits[kGroupEdit]->GetValue()));
        // What the user chose stays.
        EXPECT_EQ(Target(), Utf8(frame.m_edits[kFolderEdit]->GetValue()));
        EXPECT_EQ(available, frame.m_texts[kAvailableSpaceText]->GetLabelText());
        EXPECT_EQ(kAllUsers, frame.m_radios[kUsersRadio]->GetSelection());
        EXPECT_FALSE(frame.m_checks[kDesktopCheck]->GetValue());
        EXPECT_FALSE(frame.m_checks[kInfoCheck]->GetValue());
        EXPECT_TRUE(frame.m_checks[kStartCheck]->GetValue());
        for (int i = 0; i < SetupFrame::kPageCount; ++i)
            EXPECT_EQ(Utf8(g_pageLayout[i].name), Utf8(frame.m_notebook->GetPageText(i)));
        frame.m_edits[kGroupEdit]->SetValue(wxT("Typed again"));
    }
}

TEST_F(WizardTest, UserLanguageDecidesTheFirstOne) {
    const struct {
        const char* locale;
        int language;
    } cases[] = {{"de_AT.UTF-8", 1}, {"de_DE", 1}, {"en_US.UTF-8", 0},
                 {"it_IT", 0},       {"de", 1},    {"de_BE.UTF-8", 1}};
    Load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        m_sandbox.Setenv("LANG", c.locale);
        g_setupLanguage->SetLanguage(0);
        Open();
        EXPECT_EQ(c.language, m_frame->m_combos[kLanguageCombo]->GetSelection());
        EXPECT_EQ(MessageText(kMsgCancel, c.language),
                  m_frame->m_buttons[kCancelButton]->GetLabelText());
        m_frame->Destroy();
        Settle();
    }
}

// A German system gets the toolkit's own texts in German (a question's buttons from GTK's
// translations), while the program's numbers keep their '.': config.ini's, read and written, and
// the version in the status bar.
TEST_F(WizardTest, GermanSystemAnswersInGermanAndKeepsItsNumbers) {
    m_sandbox.Setenv("LANG", "de_DE.UTF-8");
    struct CLocaleAfterwards {
        ~CLocaleAfterwards() { std::setlocale(LC_ALL, "C"); }
    } restore;
    if (std::setlocale(LC_MESSAGES, "") == nullptr)
        GTEST_SKIP() << "the locale de_DE.UTF-8 is missing (scripts/install-deps.sh makes it)";
    std::setlocale(LC_MESSAGES, "C");
    UseSystemLanguage();
    LoadAndOpen();
    ASSERT_EQ(1, m_frame->m_combos[kLanguageCombo]->GetSelection()) << "the wizard speaks German";
    EXPECT_EQ(0u, Utf8(m_frame->GetStatusBar()->GetStatusText(1)).find("Setup V1.69 - "));
    UseRealBoxes();
    WriteFileBytes(Target() + "/config.ini",
                   "[DEBUG]\nvertical_texel=0.25\nhorizontal_texel=-1.5\n");
    GoToOptions(Target());
    DialogAnswers answers({{"alt+n"}});  // the folder is not empty: "Nein" installs there
    Next();
    ExpectBoxes({kMsgFolderNotEmpty}, "asked in German");
    const std::vector<std::vector<std::string>> buttons = {{"_Nein", "_Ja"}};
    EXPECT_EQ(buttons, answers.Buttons());
    EXPECT_EQ(MessageText(kMsgInstallSucceeded, 1), m_frame->m_texts[kResultText]->GetLabelText());
    const std::string config = ReadFileBytes(Target() + "/config.ini");
    EXPECT_NE(std::string::npos, config.find("\nvertical_texel=0.25\r\nhorizontal_texel=-1.50\r\n"))
        << config;
}

// A question and a refusal are wholly in the language chosen on the first page, whatever the
// system's locale: the question's buttons too (from the program's table, not GTK's translations).
TEST_F(WizardTest, QuestionsAndRefusalsSpeakTheChosenLanguage) {
    struct CLocaleAfterwards {
        ~CLocaleAfterwards() { std::setlocale(LC_ALL, "C"); }
    } restore;
    const struct {
        const char* locale;
        int language;
        const char* yes;  // the keys of the Yes button's mnemonic
        std::vector<std::string> buttons;
    } cases[] = {{"en_US.UTF-8", 1, "alt+j", {"_Nein", "_Ja"}},
                 {"de_DE.UTF-8", 0, "alt+y", {"_No", "_Yes"}}};
    UseRealBoxes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        m_sandbox.Setenv("LANG", c.locale);
        // GTK speaks English without a locale; German needs its own.
        const bool germanSystem = c.language == 0;
        if (germanSystem && std::setlocale(LC_MESSAGES, "") == nullptr)
            GTEST_SKIP() << "the locale de_DE.UTF-8 is missing (scripts/install-deps.sh makes it)";
        std::setlocale(LC_MESSAGES, "C");
        UseSystemLanguage();  // GTK's own texts in the system's language
        TempFolder target;
        WriteFileBytes(target / "inst/old.txt", "x");
        LoadAndOpen();
        ChooseLanguage(c.language);
        GoToOptions(target / "inst");
        m_frame->m_edits[kGroupEdit]->SetValue(wxT("../out"));
        {
            DialogAnswers answers({{"Return"}});
            Next();
        }
        ASSERT_EQ(1u, m_boxes.size());
        EXPECT_EQ(std::string(g_texts[kMsgFolderUnusable][c.language]) + "\n" +
                      g_texts[kMsgWhyGroupOutside][c.language],
                  m_boxes[0].text);
        m_boxes.clear();
        m_frame->m_edits[kGroupEdit]->SetValue(wxT("Tester Group"));
        DialogAnswers answers({{c.yes}});  // the folder is not empty: Yes stays
        Next();
        ExpectBoxes({kMsgFolderNotEmpty}, "asked");
        EXPECT_EQ(std::vector<std::vector<std::string>>{c.buttons}, answers.Buttons());
        EXPECT_EQ(SetupFrame::OptionsPage, m_frame->Page());
        m_frame->Destroy();
        Settle();
        g_setupRessource.Release();
    }
}

// ---- disk space ----

TEST_F(WizardTest, RequiredSpaceInWholeMegabytesGroupedWithDots) {
    // Each file, each folder and config.ini take whole clusters of the file system: some KiB
    // more than the files' bytes.
    const struct {
        uint64_t total;
        const char* line;
    } cases[] = {{226088471, "215 MB"}, {1234ull << 20, "1.234 MB"}, {768 << 10, "0 MB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The map's unpacked size is set so that the files add up to the total.
        const uint64_t others = m_clientBytes - 5007;
        Load({{"data\\maps\\sea.map", static_cast<uint32_t>(c.total - others)}});
        Open();
        EXPECT_EQ(c.line, Utf8(m_frame->m_texts[kRequiredSpaceText]->GetLabelText()));
        m_frame->Destroy();
        Settle();
        g_setupRessource.Release();
    }
}

TEST_F(WizardTest, AvailableSpaceOfTheFoldersFileSystem) {
    LoadAndOpen();
    WizardProbe& frame = *m_frame;
    for (const char* folder : {"", "/proc/riv_missing/folder"}) {
        SetFolder(folder);
        EXPECT_EQ("0 MB", Utf8(frame.m_texts[kAvailableSpaceText]->GetLabelText())) << folder;
    }
    // A folder that does not exist yet is measured on its nearest existing ancestor.
    SetFolder(Target() + "/not/yet");
    const std::string line = Utf8(frame.m_texts[kAvailableSpaceText]->GetLabelText());
    ASSERT_TRUE(std::regex_match(line, std::regex("[1-9][0-9]{0,2}(\\.[0-9]{3})* MB"))) << line;
    struct statvfs info;
    ASSERT_EQ(0, statvfs(m_target.Str().c_str(), &info));
    // Blocks kept for root are free only for root.
    const double blocks = geteuid() == 0 ? info.f_bfree : info.f_bavail;
    const double expected = blocks * info.f_frsize / (1 << 20);
    std::string digits = line.substr(0, line.size() - 3);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    EXPECT_NEAR(expected, std::stod(digits), expected / 100 + 2);
}

TEST_F(WizardTest, NoFreeClusterIsTooLittleEvenForEmptyFiles) {
    // Below /proc the file system has no free byte: an archive of 1 byte is too large, and so is
    // one of 0 bytes, whose folders and config.ini take clusters too. Both lines read 0 MB. No
    // folder can be made there: that refusal comes before the space question.
    for (const char* map : {"x", ""}) {
        SCOPED_TRACE(map);
        for (const char* file : {"bin/updater.exe", "readme_deutsch.txt", "readme_english.txt"})
            WriteClientFile(file, "");
        WriteClientFile("data/maps/sea.map", map);
        Load();
        ASSERT_EQ(std::strlen(map), g_setupRessource.GetTotalSize());
        Open();
        GoToOptions("/proc/riv_missing/folder");
        EXPECT_EQ("0 MB", Utf8(m_frame->m_texts[kRequiredSpaceText]->GetLabelText()));
        EXPECT_EQ("0 MB", Utf8(m_frame->m_texts[kAvailableSpaceText]->GetLabelText()));
        EXPECT_FALSE(m_frame->m_enoughSpace);
        m_answers = {IDOK};
        Next();
        ExpectBoxes({kMsgFolderUnusable}, "leaving the options page");
        EXPECT_EQ(SetupFrame::OptionsPage, m_frame->Page());
        m_frame->Destroy();
        Settle();
        g_setupRessource.Release();
    }
}

// ---- leaving the options page ----

TEST_F(WizardTest, EachLeavingCheckWithYesAndNo) {
    struct Case {
        const char* what;
        std::function<std::string(const TempFolder&)> prepare;  // returns the folder text
        std::vector<int> answers;
        std::vector<Message> boxes;  // messages in order: questions, then an error, if any
        int page;                    // where the wizard ends
    };
    const std::vector<Case> cases = {
        // Refusals come before the questions: what no answer can fix is said first.
        {"no folder can be made there, though space is short",
         [](const TempFolder&) { return std::string("/proc/riv_missing/folder"); },
         {IDOK},
         {kMsgFolderUnusable},
         SetupFrame::OptionsPage},
        {"a folder that holds something and nobody can write into",
         [](const TempFolder&) { return std::string("/proc/1"); },
         {IDOK},
         {kMsgFolderUnusable},
         SetupFrame::OptionsPage},
        {"folder not empty, Yes",
         [](const TempFolder& t) {
             WriteFileBytes(t / "inst/old.txt", "x");
             return t / "inst";
         },
         {IDYES},
         {kMsgFolderNotEmpty},
         SetupFrame::OptionsPage},
        {"folder not empty, No",
         [](const TempFolder& t) {
             WriteFileBytes(t / "inst/old.txt", "x");
             return t / "inst";
         },
         {IDNO},
         {kMsgFolderNotEmpty},
         SetupFrame::FinishPage},
        {"empty folder passes",
         [](const TempFolder& t) {
             fs::create_directories(t / "inst");
             return t / "inst";
         },
         {},
         {},
         SetupFrame::FinishPage},
        {"older client, Yes",
         [](const TempFolder& t) {
             WriteFileBytes(t / "inst/skrclient.exe", "x");
             return t / "inst";
         },
         {IDNO, IDYES},
         {kMsgFolderNotEmpty, kMsgOlderClient},
         SetupFrame::OptionsPage},
        {"older client, No",
         [](const TempFolder& t) {
             WriteFileBytes(t / "inst/skrclient.exe", "x");
             return t / "inst";
         },
         {IDNO, IDNO},
         {kMsgFolderNotEmpty, kMsgOlderClient},
         SetupFrame::FinishPage},
        {"older client only directly in the folder",
         [](const TempFolder& t) {
             WriteFileBytes(t / "inst/sub/skrclient.exe", "x");
             return t / "inst";
         },
         {IDNO},
         {kMsgFolderNotEmpty},
         SetupFrame::FinishPage},
        {"folder cannot be created",
         [](const TempFolder& t) {
             WriteFileBytes(t / "file", "x");
             return t / "file/inst";
         },
         {IDOK},
         {kMsgFolderUnusable},
         SetupFrame::OptionsPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder target;
        LoadAndOpen();
        GoToOptions(c.prepare(target));
        m_answers.assign(c.answers.begin(), c.answers.end());
        Next();
        // A question is captioned "Error:" and offers only Yes and No, without an icon.
        for (const Box& box : m_boxes) {
            const bool question = box.text == g_texts[kMsgNotEnoughSpace][0] ||
                                  box.text == g_texts[kMsgFolderNotEmpty][0] ||
                                  box.text == g_texts[kMsgOlderClient][0];
            if (!question) continue;
            EXPECT_EQ(g_texts[kMsgErrorCaption][0], box.caption) << box.text;
            EXPECT_EQ(static_cast<UINT>(MB_YESNO), box.type) << box.text;
        }
        ExpectBoxes(c.boxes, c.what);
        EXPECT_EQ(c.page, m_frame->Page());
        EXPECT_TRUE(m_answers.empty());
        if (c.page == 2) {
            EXPECT_EQ(MessageText(kMsgStart), m_frame->m_buttons[kNextButton]->GetLabelText())
                << "inputs kept, still Start!";
        }
        m_frame->Destroy();
        Settle();
        g_setupRessource.Release();
    }
}

TEST_F(WizardTest, FolderAndGroupTextsThatCannotBeUsedAreRefused) {
    LoadAndOpen();
    GoToOptions(Target());
    // 60 Cyrillic letters take 300 bytes as escapes: more than a path holds.
    std::string cyrillic;
    for (int i = 0; i < 60; ++i) cyrillic += u8"\u0416";
    const wxString cases[] = {wxString(), wxString(Target() + "/" + std::string(260, 'x')),
                              wxString::FromUTF8((Target() + "/" + cyrillic).c_str())};
    for (const wxString& folder : cases) {
        SetFolder(folder);
        m_answers = {IDOK};
        Next();
        ExpectBoxes({kMsgFolderUnusable}, Utf8(folder));
        EXPECT_EQ(SetupFrame::OptionsPage, m_frame->Page());
    }
    EXPECT_FALSE(fs::exists(Target()));
}

// What the user types is what is installed where: "~" is the home folder, every other folder
// must be absolute, and when links are made the group cannot lead astray ('%' and '=' in the
// folder are the launchers' to escape).
// A refused text shows kMsgFolderUnusable before any question and leaves nothing behind.
TEST_F(WizardTest, TypedFoldersAndGroupsInstallWhereTheyMean) {
    struct Case {
        const char* what;
        std::string
            folder;  // as typed; "$" stands for the test's target folder, "~" is typed as is
        const char* group;
        bool desktop;
        std::string installed;      // "" refused; "$" the target folder, "~" the home folder
        std::string existing = "";  // a folder made first, "$" as above
        const char* storedGroup = nullptr;  // the group stored and holding the links: group
    };
    const Case cases[] = {
        {"absolute", "$/abs", "Tester Group", true, "$/abs"},
        {"a leading '//'", "/$/slashes", "", false, "$/slashes"},
        {"an existing folder typed in another case", "$/games", "", false, "$/Games", "$/Games"},
        {"an existing Cyrillic folder typed in another case", u8"$/\u0438\u0433\u0440\u044B/x", "",
         false, u8"$/\u0418\u0433\u0440\u044B/x", u8"$/\u0418\u0433\u0440\u044B"},
        {"group '.'", "$/g", ".", false, ""},
        {"group that resolves to nothing", "$/g", "a/..", false, ""},
        {"group with '.', empty parts and blanks", "$/g", " Games/./Tester//x/ ", false, "$/g", "",
         "Games/Tester/x"},
        {"group of blanks", "$/g", "   ", false, "$/g", "", ""},
        {"the home folder", "~", "", true, "~"},
        {"below the home folder", "~/Games/Tester", "Tester Group", true, "~/Games/Tester"},
        {"relative", "Games/Tester", "", false, ""},
        {"a drive letter", "C:\\Games", "", false, ""},
        {"the network form", "\\\\server\\share", "", false, ""},
        {"'=' with a desktop link", "$/a=b", "", true, "$/a=b"},
        {"'%' with a group", "$/a%b", "Tester Group", false, "$/a%b"},
        {"'=' and '%' without links", "$/a=b%c", "", false, "$/a=b%c"},
        {"group climbing out", "$/g", "../x", false, ""},
        {"group climbing out further down", "$/g", "a/../../x", false, ""},
        {"absolute group", "$/g", "/x", false, ""},
        {"group below a group", "$/g", "a/b", false, "$/g"},
        {"Cyrillic folder and group", u8"$/\u0418\u0433\u0440\u044B/\u0422\u0435\u0441\u0442",
         u8"\u0413\u0440\u0443\u043F\u043F\u0430", true,
         u8"$/\u0418\u0433\u0440\u044B/\u0422\u0435\u0441\u0442"},
        {"Japanese below the home", u8"~/\u30B2\u30FC\u30E0", u8"\u65E5\u672C", false,
         u8"~/\u30B2\u30FC\u30E0"},
    };
    TempFolder workingFolder;  // where a relative text would land
    const fs::path previous = fs::current_path();
    fs::current_path(workingFolder.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder target, homeParent;
        const fs::path home = homeParent.Path() / u8"\u0414\u043E\u043C";  // in another script
        fs::create_directory(home);
        m_sandbox.Setenv("HOME", home.string());
        fs::remove(m_sandbox.StoreFile());
        auto resolve = [&](std::string text) {
            if (!text.empty() && text[0] == '$') text = target.Str() + text.substr(1);
            if (!text.empty() && text[0] == '~') text = home.string() + text.substr(1);
            return text;
        };
        const std::string installed = resolve(c.installed);
        if (!c.existing.empty()) fs::create_directories(resolve(c.existing));
        const std::string storedGroup = c.storedGroup != nullptr ? c.storedGroup : c.group;
        LoadAndOpen();
        const std::string typed = c.folder[0] == '$' ? resolve(c.folder)
                                  : c.folder.compare(0, 2, "/$") == 0
                                      ? "/" + resolve(c.folder.substr(1))
                                      : c.folder;  // "~" as typed
        GoToOptions(wxString::FromUTF8(typed.c_str()));
        Tick(m_frame->m_checks[kDesktopCheck], c.desktop);
        m_frame->m_edits[kGroupEdit]->SetValue(wxString::FromUTF8(c.group));
        if (installed.empty()) m_answers = {IDOK};
        Next();
        char value[256] = "";
        const bool registered = g_registry.GetString(HKEY_CURRENT_USER, "Software\\Tester",
                                                     "InstallDir", value, sizeof(value));
        if (installed.empty()) {
            ExpectBoxes({kMsgFolderUnusable}, "refused before any question");
            EXPECT_EQ(SetupFrame::OptionsPage, m_frame->Page());
            EXPECT_TRUE(fs::is_empty(target.Path())) << "nothing written";
            EXPECT_TRUE(fs::is_empty(home));
            EXPECT_TRUE(fs::is_empty(workingFolder.Path()));
            EXPECT_FALSE(fs::exists("/server/share"));
            EXPECT_FALSE(registered);
        } else {
            ExpectBoxes({}, "installed");
            EXPECT_EQ(MessageText(kMsgInstallSucceeded),
                      m_frame->m_texts[kResultText]->GetLabelText());
            EXPECT_EQ(installed + "/", Utf8(m_frame->m_edits[kFolderEdit]->GetValue()))
                << "the field shows the folder";
            EXPECT_TRUE(fs::is_regular_file(installed + "/readme_english.txt"));
            EXPECT_EQ(installed + "/", Utf8FromProgramText(value)) << "stored absolute";
            EXPECT_NE(std::string::npos, ReadFileBytes(installed + "/config.ini")
                                             .find("personal_folder=" + installed + "/\r\n"))
                << "in UTF-8, as on disk";
            EXPECT_EQ(c.desktop, fs::exists(home / "Desktop/Tester.desktop"));
            const std::string group =
                home / (".local/share/applications/" + storedGroup + "/Tester.desktop");
            EXPECT_EQ(!storedGroup.empty(), fs::exists(group)) << group;
            if (fs::exists(group) && installed.find('%') != std::string::npos) {
                // The Desktop Entry format writes '%' as "%%" in Exec; sh starts the program,
                // as GLib does not find it by a path holding '%'.
                const std::string doubled = std::regex_replace(installed, std::regex("%"), "%%");
                EXPECT_NE(std::string::npos,
                          ReadFileBytes(group).find("\" \"" + doubled + "/bin/updater.exe\"\n"))
                    << ReadFileBytes(group);
                EXPECT_EQ(0u, ReadFileBytes(group).find(
                                  "[Desktop Entry]\nType=Application\nName=Tester\nExec=sh -c "));
            }
            EXPECT_EQ(storedGroup, Utf8(m_frame->m_edits[kGroupEdit]->GetValue()));
            char stored[256] = "";
            EXPECT_EQ(!storedGroup.empty(),
                      g_registry.GetString(HKEY_CURRENT_USER, "Software\\Tester", "StartMenuGroup",
                                           stored, sizeof(stored)) &&
                          stored[0] != '\0');
            EXPECT_EQ(storedGroup, Utf8FromProgramText(stored));
            if (!c.existing.empty()) {
                EXPECT_EQ(1, std::distance(fs::directory_iterator(target.Path()),
                                           fs::directory_iterator()))
                    << "no second folder beside the one installed into";
            }
            EXPECT_TRUE(fs::is_empty(workingFolder.Path()));
        }
        m_frame->Destroy();
        Settle();
        g_setupRessource.Release();
    }
    fs::current_path(previous);
}

// A home whose name is no UTF-8 (an old Latin-1 name) cannot be carried through the program's
// text: "~" below it is refused with the folder it meant named, never taken as the root's.
TEST_F(WizardTest, AHomeTheProgramCannotNameIsNamedInTheRefusal) {
    TempFolder homeParent;
    const fs::path home = homeParent.Path() / "J\xFCrg";
    fs::create_directory(home);
    m_sandbox.Setenv("HOME", home.string());
    LoadAndOpen();
    GoToOptions(wxT("~/Games"));
    m_answers = {IDOK};
    Next();
    ExpectRefusal(kMsgWhyHomeUnusable, homeParent.Str() + "/J?rg/Games", "the folder meant");
    EXPECT_EQ(SetupFrame::OptionsPage, m_frame->Page());
    EXPECT_TRUE(fs::is_empty(home));
    m_frame->Destroy();
    Settle();
    g_setupRessource.Release();
}

// What the installation could only fail at, after writing files, is refused on the options page:
// kMsgFolderUnusable (kMsgNeedsAdminRights where all users' rights are missing) and the line
// naming the cause, before any question, and nothing written anywhere.
struct WizardTest::Refusal {
    const char* what;
    std::function<std::string(const TempFolder& target, const TempFolder& home)> prepare;
    std::string group;  // UTF-8
    bool desktop;
    Message cause;
    std::string path;  // the cause's path: "$" the target folder, "~" the home, "*" any
    bool allUsers = false;
    Message box = kMsgFolderUnusable;
    std::function<void(const TempFolder& target)> undo =
        nullptr;  // what the folder's removal needs
};

namespace {

// Every name below folder with what it is, its mode and size: what a refusal must leave as it is
// (not the times: the check's probe of a folder's rights moves its folder's).
std::string Tree(const fs::path& folder) {
    std::string tree;
    if (!fs::exists(fs::symlink_status(folder))) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info;
        lstat(entry.path().c_str(), &info);
        tree += entry.path().string() + " " + std::to_string(info.st_mode) + " " +
                std::to_string(S_ISREG(info.st_mode) ? info.st_size : 0) + "\n";
    }
    return tree;
}

// A socket bound at path, left there once closed; bound through its folder's descriptor, so that
// a long temporary folder does not pass the 108 bytes a socket's address holds.
void MakeSocket(const fs::path& path) {
    const int folder = open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int bound = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folder,
                  path.filename().c_str());
    EXPECT_EQ(0, bind(bound, reinterpret_cast<const sockaddr*>(&address), sizeof address)) << path;
    close(bound);
    close(folder);
}

}  // namespace

void WizardTest::ExpectRefusedBeforeStart(const Refusal& c) {
    SCOPED_TRACE(c.what);
    TempFolder target, home;
    struct Undo {
        const Refusal& c;
        const TempFolder& target;
        ~Undo() {
            if (c.undo) c.undo(target);
        }
    } undo{c, target};
    m_sandbox.Setenv("HOME", home.Str());
    fs::remove(m_sandbox.StoreFile());
    const std::string folder = c.prepare(target, home);
    const std::string before = Tree(target.Path()) + Tree(home.Path());
    LoadAndOpen();
    GoToOptions(wxString::FromUTF8(folder.c_str()));
    m_frame->m_edits[kGroupEdit]->SetValue(wxString::FromUTF8(c.group.c_str()));
    Tick(m_frame->m_checks[kDesktopCheck], c.desktop);
    m_frame->m_radios[kUsersRadio]->SetSelection(c.allUsers ? kAllUsers : kCurrentUser);
    m_answers = {IDOK};
    Next();
    std::string path = c.path;
    if (path[0] == '$') path = target.Str() + path.substr(1);
    if (path[0] == '~') path = home.Str() + path.substr(1);
    ExpectRefusal(c.cause, path, "refused before any question", c.box);
    EXPECT_EQ(SetupFrame::OptionsPage, m_frame->Page());
    EXPECT_EQ(before, Tree(target.Path()) + Tree(home.Path())) << "nothing written";
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(m_sandbox.StoreFile())) &&
                 ReadFileBytes(m_sandbox.StoreFile()).find("InstallDir") != std::string::npos);
    m_frame->Destroy();
    Settle();
    g_setupRessource.Release();
}

TEST_F(WizardTest, WhatCouldOnlyFailLaterIsRefusedBeforeStart) {
    const auto inst = [](const TempFolder& t, const TempFolder&) { return t / "inst"; };
    // Plants make in the home before the installation's target is typed.
    const auto planting = [](std::function<void(const TempFolder& home)> plant) {
        return [plant](const TempFolder& t, const TempFolder& home) {
            plant(home);
            return t / "inst";
        };
    };
    std::string umlauts;  // 130 characters of the program's text, 260 bytes on the disk
    for (int i = 0; i < 130; ++i) umlauts += "\xC3\xBC";
    std::string deep;  // 32 folders deep: the file utility makes at most 31 separators
    for (int i = 0; i < 32; ++i) deep += (i ? "/g" : "g") + std::to_string(i);
    const std::string groupLauncher = "~/.local/share/applications/Tester Group/Tester.desktop";
    const Refusal cases[] = {
        {"a group of 300 characters, the folder not empty",
         [](const TempFolder& t, const TempFolder&) {
             WriteFileBytes(t / "inst/old.txt", "x");
             return t / "inst";
         },
         std::string(300, 'g'), false, kMsgWhyTooLongForText, "*"},
        {"a group name longer on the disk than a name may be", inst, "Gr" + umlauts, false,
         kMsgWhyNameTooLong, "~/.local/share/applications/Gr" + umlauts},
        {"a group 32 folders deep", inst, deep, false, kMsgWhyTooDeep,
         "~/.local/share/applications/" + deep},
        {"a desktop folder beyond the path buffer", planting([](const TempFolder& home) {
             WriteFileBytes(home / ".config/user-dirs.dirs",
                            "XDG_DESKTOP_DIR=\"$HOME/" + std::string(240, 'd') + "\"\n");
         }),
         "", true, kMsgWhyNoShellFolder, ""},
        {"an installed path beyond the path buffer",
         [](const TempFolder& t, const TempFolder&) {
             return t / std::string(250 - t.Str().size(), 'x');  // data/maps/sea.map does not fit
         },
         "", false, kMsgWhyTooLongForText, "*"},
        {"a file where the folder should be",
         [](const TempFolder& t, const TempFolder&) {
             WriteFileBytes(t / "inst", "x");
             return t / "inst";
         },
         "", false, kMsgWhyNotFolder, "$/inst"},
        {"a link where the desktop launcher goes", planting([](const TempFolder& home) {
             fs::create_directories(home / "Desktop");
             fs::create_symlink(home / "elsewhere", home / "Desktop/Tester.desktop");
         }),
         "", true, kMsgWhyNotRegular, "~/Desktop/Tester.desktop"},
        {"a FIFO where a group launcher goes", planting([](const TempFolder& home) {
             fs::create_directories(home / ".local/share/applications/Tester Group");
             ASSERT_EQ(
                 0, mkfifo((home / ".local/share/applications/Tester Group/Tester.desktop").c_str(),
                           0600));
         }),
         "Tester Group", false, kMsgWhyNotRegular, groupLauncher},
        {"a read-only file where a group launcher goes", planting([](const TempFolder& home) {
             const std::string launcher =
                 home / ".local/share/applications/Tester Group/Tester.desktop";
             WriteFileBytes(launcher, "[Desktop Entry]\n");
             ASSERT_EQ(0, chmod(launcher.c_str(), 0444));
         }),
         "Tester Group", false, kMsgWhyReadOnly, groupLauncher},
        {"a link where the group's menu file goes", planting([](const TempFolder& home) {
             fs::create_directories(home / ".config/menus/applications-merged");
             fs::create_symlink(
                 home / "elsewhere",
                 home / ".config/menus/applications-merged/rivareda-Tester Group.menu");
         }),
         "Tester Group", false, kMsgWhyNotRegular,
         "~/.config/menus/applications-merged/rivareda-Tester Group.menu"},
        {"a folder where the launchers' icon goes", planting([](const TempFolder& home) {
             fs::create_directories(home /
                                    ".local/share/icons/hicolor/128x128/apps/rivareda.png/x");
         }),
         "", true, kMsgWhyNotRegular, "~/.local/share/icons/hicolor/128x128/apps/rivareda.png"},
        {"for all users, a menu folder of all users that cannot be made",
         [](const TempFolder& t, const TempFolder&) {
             WriteFileBytes(t / "file", "x");
             g_registry.CreateKey(HKEY_LOCAL_MACHINE, kShellFoldersKey);
             g_registry.SetString(HKEY_LOCAL_MACHINE, kShellFoldersKey, "Common Programs",
                                  (t / "file/applications").c_str());
             return t / "inst";
         },
         "Tester Group", false, kMsgWhyNotFolder, "$/file", true, kMsgNeedsAdminRights},
    };
    for (const Refusal& c : cases) ExpectRefusedBeforeStart(c);
}

// A client file's name taken by anything but a file the installation can replace, or a client
// folder's name taken by anything but a folder, would stop it once the files before were written.
TEST_F(WizardTest, TakenClientNamesAreRefusedBeforeStart) {
    // What at makes below the install folder, then the folder.
    const auto planting = [](const std::string& at, std::function<void(const fs::path&)> plant) {
        return [at, plant](const TempFolder& t, const TempFolder&) {
            fs::create_directories((t.Path() / "inst" / at).parent_path());
            plant(t.Path() / "inst" / at);
            return t / "inst";
        };
    };
    const auto fifo = [](const fs::path& path) { ASSERT_EQ(0, mkfifo(path.c_str(), 0600)); };
    const auto link = [](const fs::path& path) {
        fs::create_symlink(path.parent_path() / "elsewhere", path);
    };
    std::vector<Refusal> cases = {
        {"a folder at a file's name",
         planting("data/maps/sea.map", [](const fs::path& p) { fs::create_directories(p / "x"); }),
         "", false, kMsgWhyNotRegular, "$/inst/data/maps/sea.map"},
        {"a FIFO at a file's name", planting("readme_english.txt", fifo), "", false,
         kMsgWhyNotRegular, "$/inst/readme_english.txt"},
        {"a FIFO at a file's name in other letter case", planting("README_english.TXT", fifo), "",
         false, kMsgWhyNotRegular, "$/inst/readme_english.txt"},
        {"a socket at a file's name", planting("bin/updater.exe", MakeSocket), "", false,
         kMsgWhyNotRegular, "$/inst/bin/updater.exe"},
        {"a link at a file's name", planting("readme_deutsch.txt", link), "", false,
         kMsgWhyNotRegular, "$/inst/readme_deutsch.txt"},
        {"a read-only file at a file's name",
         planting("data/maps/sea.map",
                  [](const fs::path& p) {
                      WriteFileBytes(p, "old");
                      fs::permissions(p, fs::perms::owner_read);
                  }),
         "", false, kMsgWhyReadOnly, "$/inst/data/maps/sea.map"},
        {"a file at a folder's name",
         planting("data", [](const fs::path& p) { WriteFileBytes(p, "x"); }), "", false,
         kMsgWhyNotFolder, "$/inst/data"},
        {"a link at a folder's name", planting("bin", link), "", false, kMsgWhyNotFolder,
         "$/inst/bin"},
    };
    if (geteuid() == 0) {
        cases.push_back({"a device at a file's name",
                         planting("readme_english.txt",
                                  [](const fs::path& p) {
                                      ASSERT_EQ(0, mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)));
                                  }),
                         "", false, kMsgWhyNotRegular, "$/inst/readme_english.txt"});
    }
    for (const Refusal& c : cases) ExpectRefusedBeforeStart(c);
}

// The registry store is changed last: one that cannot be read and replaced would fail once every
// file is written.
TEST_F(WizardTest, RegistryStoreThatCannotBeReplacedIsRefusedBeforeStart) {
    const std::string store = m_sandbox.StoreFile(),
                      machine = m_sandbox.StoreFile("local_machine.reg");
    // What plant makes at the store file path in place of what stood there, then the install
    // folder.
    const auto planting = [](const std::string& path, std::function<void(const fs::path&)> plant) {
        return [path, plant](const TempFolder& t, const TempFolder&) {
            fs::remove(path);
            plant(path);
            return t / "inst";
        };
    };
    const auto fifo = [](const fs::path& path) { ASSERT_EQ(0, mkfifo(path.c_str(), 0600)); };
    const auto remove = [](const std::string& path) {
        return [path](const TempFolder&) { fs::remove_all(path); };
    };
    const Refusal cases[] = {
        {"a FIFO", planting(store, fifo), "", false, kMsgWhyNotRegular, store},
        {"a socket", planting(store, MakeSocket), "", false, kMsgWhyNotRegular, store},
        {"a folder", planting(store, [](const fs::path& p) { fs::create_directories(p / "x"); }),
         "", false, kMsgWhyNotRegular, store, false, kMsgFolderUnusable, remove(store)},
        {"a link to a store",
         planting(store,
                  [](const fs::path& p) {
                      WriteFileBytes(p.string() + ".elsewhere", "RIV-REGISTRY 1\r\n");
                      fs::create_symlink(p.string() + ".elsewhere", p);
                  }),
         "", false, kMsgWhyNotRegular, store},
        {"its lock a FIFO", planting(store + ".lock", fifo), "", false, kMsgWhyNotRegular,
         store + ".lock", false, kMsgFolderUnusable, remove(store + ".lock")},
        {"a damaged store",
         planting(store, [](const fs::path& p) { WriteFileBytes(p, "no store\n"); }), "", false,
         kMsgWhyDamaged, store},
        {"for all users, the machine's store a FIFO", planting(machine, fifo), "", false,
         kMsgWhyNotRegular, machine, true, kMsgNeedsAdminRights, remove(machine)},
    };
    for (const Refusal& c : cases) ExpectRefusedBeforeStart(c);
}

// Run with another user's environment (sudo -E), root keeps no store where that user's store
// folder lies: refused before Start, not after every file is written.
TEST_F(WizardTest, RootRefusesAStoreInAnotherAccountsFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule is root's, the folder another's";
    TempFolder theirs;
    ASSERT_EQ(0, chown(theirs.Str().c_str(), kNobody, kNobody));
    const Refusal refusal = {"a store folder of nobody's",
                             [&](const TempFolder& t, const TempFolder&) {
                                 m_sandbox.Setenv("RIV_REGISTRY_DIR", theirs.Str());
                                 return t / "inst";
                             },
                             "",
                             false,
                             kMsgWhyNotRootsPlace,
                             theirs.Str()};
    ExpectRefusedBeforeStart(refusal);
    EXPECT_TRUE(fs::is_empty(theirs.Path()));
}

// Modes shut an ordinary user out; root passes them.
TEST_F(WizardTest, FolderTheUserMayNotWriteIsRefusedBeforeStart) {
    if (geteuid() == 0) GTEST_SKIP() << "root passes every mode: runs for an ordinary account";
    const auto readOnly = [](const std::string& folder) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    };
    const Refusal cases[] = {
        {"a folder the user may not create",
         [&](const TempFolder& t, const TempFolder&) {
             readOnly(t.Str());
             return t / "inst";
         },
         "", false, kMsgWhyNotWritable, "$"},
        {"a folder the user may not write into",
         [&](const TempFolder& t, const TempFolder&) {
             readOnly(t / "inst");
             return t / "inst";
         },
         "", false, kMsgWhyNotWritable, "$/inst"},
    };
    for (const Refusal& c : cases) ExpectRefusedBeforeStart(c);
}

// Root's rule judges the real folder: a link that another account planted in a folder open to
// all, leading into its own home, is refused with the folder it leads to named.
TEST_F(WizardTest, RootRefusesALinkIntoAnotherAccountsHome) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule is root's, the link another's";
    TempFolder theirs;
    const AccountHomes homes({{kNobody, theirs.Str()}});
    ASSERT_EQ(0, chown(theirs.Str().c_str(), kNobody, kNobody));
    const Refusal refusal = {"a link of nobody's into nobody's home",
                             [&](const TempFolder& t, const TempFolder&) {
                                 fs::create_directory(t / "open");
                                 fs::permissions(t / "open",
                                                 fs::perms::all | fs::perms::sticky_bit);
                                 fs::create_directory_symlink(theirs.Path(), t / "open/games");
                                 EXPECT_EQ(0, lchown((t / "open/games").c_str(), kNobody, kNobody));
                                 return t / "open/games/RIVAreda";
                             },
                             "",
                             false,
                             kMsgWhyNotRootsPlace,
                             theirs / "RIVAreda/"};
    ExpectRefusedBeforeStart(refusal);
    EXPECT_TRUE(fs::is_empty(theirs.Path()));
}

// A folder on the way swapped for a link after the check, while a question waits, is not
// followed: nothing is made where the link leads, and the refusal names the folder.
TEST_F(WizardTest, ALinkThatAppearsAfterTheCheckIsNotFollowed) {
    TempFolder target, elsewhere;
    WriteFileBytes(target / "a/inst/old.txt", "x");  // asks whether to use it
    LoadAndOpen();
    GoToOptions(wxString::FromUTF8((target / "a/inst").c_str()));
    Tick(m_frame->m_checks[kDesktopCheck], false);
    m_frame->m_edits[kGroupEdit]->SetValue(wxT(""));
    const MessageBoxHandler recorder = SetMessageBoxHandler(nullptr);
    SetMessageBoxHandler([&](HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
        if (std::string(text) == g_texts[kMsgFolderNotEmpty][Language()]) {
            fs::rename(target / "a", target / "moved");
            fs::create_directory_symlink(elsewhere.Path(), target / "a");
        }
        return recorder(owner, text, caption, type);
    });
    m_answers = {IDNO, IDOK};
    Next();
    SetMessageBoxHandler(recorder);
    ASSERT_EQ(2u, m_boxes.size());
    m_boxes.erase(m_boxes.begin());
    ExpectRefusal(kMsgWhyNotWritable, target / "a/inst/", "refused after the question");
    EXPECT_EQ(SetupFrame::OptionsPage, m_frame->Page());
    EXPECT_TRUE(fs::is_empty(elsewhere.Path())) << "nothing made where the link leads";
    EXPECT_EQ(
        1, std::distance(fs::directory_iterator(target / "moved/inst"), fs::directory_iterator()))
        << "the folder checked is left as it was";
    m_frame->Destroy();
    Settle();
    g_setupRessource.Release();
}

// An immutable or append-only config.ini (chattr +i, +a) refuses the rename over it, root's too.
TEST_F(WizardTest, ConfigThatCannotBeChangedIsRefusedBeforeStart) {
    for (const int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
        TempFolder probe;
        WriteFileBytes(probe / "probe", "x");
        if (!SetFileFlag(probe / "probe", flag, true)) {
            GTEST_SKIP() << (errno == EPERM ? "needs root: only root marks a file immutable"
                                            : "the temporary folder's file system has no "
                                              "immutable or append-only files");
        }
        SetFileFlag(probe / "probe", flag, false);
        const Refusal refusal = {
            flag == FS_IMMUTABLE_FL ? "immutable" : "append-only",
            [flag](const TempFolder& t, const TempFolder&) {
                WriteFileBytes(t / "inst/config.ini", "res_width=800\r\n");
                EXPECT_TRUE(SetFileFlag(t / "inst/config.ini", flag, true));
                return t / "inst";
            },
            "",
            false,
            kMsgWhyLocked,
            "$/inst/config.ini",
            false,
            kMsgFolderUnusable,
            [flag](const TempFolder& t) { SetFileFlag(t / "inst/config.ini", flag, false); }};
        ExpectRefusedBeforeStart(refusal);
    }
}

// The folder and the group are what the fields show once resolved, and what the client, its
// launchers and the registry keep: no blanks around them, no "." or ".." in them, no link on the
// folder's way (the installation walks through none), root's as well as a user's.
TEST_F(WizardTest, TypedTextIsTheFolderInstalledStoredAndShown) {
    const struct {
        const char* what;
        const char* folder;  // as typed: "$" stands for the target folder
        const char* group;
        const char* installed;  // below the target folder
        const char* left;       // what must not be made there; NULL: nothing to look at
        const char* shownGroup;
        // Made first below the target: a folder, and a link of that name to it (NULL: none).
        std::vector<std::pair<const char*, const char*>> links = {};
        const char* home = nullptr;  // HOME below the target; NULL: a folder of its own
    } cases[] = {
        {"dots", "$/a/../b/./c", "Tester Group", "/b/c", "/a", "Tester Group"},
        {"blanks around", "  $/trail   ", " \tTester Group  ", "/trail", "/trail   ",
         "Tester Group"},
        {"a link on the way",
         "$/games/RIVAreda",
         "Tester Group",
         "/disk/Games/RIVAreda",
         nullptr,
         "Tester Group",
         {{"disk/Games", "games"}}},
        {"a link, then a folder in another case",
         "$/games/rivareda/x",
         "Tester Group",
         "/disk/RIVAreda/x",
         nullptr,
         "Tester Group",
         {{"disk/RIVAreda", nullptr}, {"disk", "games"}}},
        {"links to links",
         "$/a/b/c",
         "Tester Group",
         "/real/c",
         nullptr,
         "Tester Group",
         {{"real", "b2"}, {"b2", "a/b"}}},
        {"a home below a linked folder",
         "~/Games",
         "Tester Group",
         "/var/home/u/Games",
         nullptr,
         "Tester Group",
         {{"var/home", "home"}},
         "home/u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder target, ownHome;
        for (const auto& link : c.links) {
            fs::create_directories(target / link.first);
            if (link.second == nullptr) continue;
            fs::create_directories(fs::path(target / link.second).parent_path());
            fs::create_directory_symlink(target / link.first, target / link.second);
        }
        const std::string home = c.home != nullptr ? target / c.home : ownHome.Str();
        if (c.home != nullptr && geteuid() == 0) continue;  // root's home takes no link
        fs::create_directories(home);
        m_sandbox.Setenv("HOME", home);
        fs::remove(m_sandbox.StoreFile());
        const std::string installed = target.Str() + c.installed;
        LoadAndOpen();
        std::string typed = c.folder;
        if (typed.find('$') != std::string::npos) typed.replace(typed.find('$'), 1, target.Str());
        GoToOptions(wxString::FromUTF8(typed.c_str()));
        Tick(m_frame->m_checks[kDesktopCheck], true);
        m_frame->m_edits[kGroupEdit]->SetValue(wxString::FromUTF8(c.group));
        Next();
        ExpectBoxes({}, "installed");
        ASSERT_EQ(SetupFrame::FinishPage, m_frame->Page());
        EXPECT_EQ(MessageText(kMsgInstallSucceeded), m_frame->m_texts[kResultText]->GetLabelText());
        EXPECT_EQ(installed + "/", Utf8(m_frame->m_edits[kFolderEdit]->GetValue()));
        EXPECT_EQ(c.shownGroup, Utf8(m_frame->m_edits[kGroupEdit]->GetValue()));
        EXPECT_TRUE(fs::is_regular_file(installed + "/readme_english.txt"));
        if (c.left != nullptr) {
            EXPECT_FALSE(fs::exists(target.Str() + c.left))
                << "nothing left where it was not meant";
        }
        char value[256] = "", group[256] = "";
        EXPECT_TRUE(g_registry.GetString(HKEY_CURRENT_USER, "Software\\Tester", "InstallDir", value,
                                         sizeof(value)));
        EXPECT_EQ(installed + "/", std::string(value));
        EXPECT_TRUE(g_registry.GetString(HKEY_CURRENT_USER, "Software\\Tester", "StartMenuGroup",
                                         group, sizeof(group)));
        EXPECT_EQ(c.shownGroup, std::string(group));
        EXPECT_NE(std::string::npos, ReadFileBytes(installed + "/config.ini")
                                         .find("personal_folder=" + installed + "/\r\n"));
        const std::string launchers[] = {
            home + "/Desktop/Tester.desktop",
            home + "/.local/share/applications/" + c.shownGroup + "/Tester.desktop"};
        for (const std::string& link : launchers) {
            const std::string entry = ReadFileBytes(link);
            EXPECT_NE(std::string::npos, entry.find("Exec=\"" + installed + "/bin/updater.exe\"\n"))
                << link << "\n"
                << entry;
            EXPECT_NE(std::string::npos, entry.find("Path=" + installed + "/\n")) << entry;
        }
        m_frame->Destroy();
        Settle();
        g_setupRessource.Release();
    }
}

// A folder is asked about (question 32) whatever it holds, also what no folder listing names.
TEST_F(WizardTest, FolderHoldingOnlyUnlistedEntriesIsNotEmpty) {
    for (const UnlistedEntry& entry : UnlistedEntries()) {
        SCOPED_TRACE(entry.what);
        TempFolder target;
        ASSERT_TRUE(entry.make(target.Str()));
        LoadAndOpen();
        GoToOptions(target.Str());
        m_answers = {IDYES};
        Next();
        ExpectBoxes({kMsgFolderNotEmpty}, entry.what);
        EXPECT_EQ(SetupFrame::OptionsPage, m_frame->Page());
        m_frame->Destroy();
        Settle();
        g_setupRessource.Release();
    }
}

TEST_F(WizardTest, AllUsersNeedTheRightsToWriteTheMachineStore) {
    const std::string store = m_target / "store-is-a-file";
    WriteFileBytes(store, "");
    LoadAndOpen();
    GoToOptions(Target());
    m_frame->m_radios[kUsersRadio]->SetSelection(kAllUsers);
    m_sandbox.Setenv("RIV_REGISTRY_DIR", store + "/store");  // no folder can be made there
    m_answers = {IDOK};
    Next();
    ExpectBoxes({kMsgNeedsAdminRights}, "read-only machine store");
    EXPECT_EQ(SetupFrame::OptionsPage, m_frame->Page());
    EXPECT_FALSE(fs::exists(Target())) << "no folder made before the rights are known";
}

TEST_F(WizardTest, AllUsersCheckKeepsAnEarlierInstallationsKey) {
    // The installation fails at its first file, before it writes the registry itself, so the
    // product key shows what the check left.
    const char* key = "Software\\Tester";
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed);
        g_registry.DeleteKey(HKEY_LOCAL_MACHINE, key);
        if (existed) {
            ASSERT_TRUE(g_registry.CreateKey(HKEY_LOCAL_MACHINE, key));
            ASSERT_TRUE(
                g_registry.SetString(HKEY_LOCAL_MACHINE, key, "InstallDir", "/games/Tester/"));
        }
        TempFolder target;
        Load({{"bin\\updater.exe", 1}});
        Open();
        GoToOptions(target / "inst");
        m_frame->m_radios[kUsersRadio]->SetSelection(kAllUsers);
        m_answers = {IDOK};
        Next();
        ExpectBoxes({kMsgFileFailed}, "the installation fails");
        char value[256] = "";
        EXPECT_EQ(existed, g_registry.GetString(HKEY_LOCAL_MACHINE, key, "InstallDir", value,
                                                sizeof(value)));
        HKEY opened;
        const bool present =
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) == ERROR_SUCCESS;
        if (present) RegCloseKey(opened);
        EXPECT_EQ(existed, present);
        m_frame->Destroy();
        Settle();
        g_setupRessource.Release();
    }
}

// The install folder the wizard makes serves every user of an installation for all of them,
// whatever root's umask; for the current user the umask narrows it.
TEST_F(WizardTest, InstallFolderForEveryUserIsOpenToEveryUser) {
    for (const bool allUsers : {true, false}) {
        SCOPED_TRACE(allUsers ? "all users" : "current user");
        TempFolder target;
        Load({{"bin\\updater.exe", 1}});  // the installation fails at its first file
        Open();
        GoToOptions(target / "games/Tester");
        m_frame->m_radios[kUsersRadio]->SetSelection(allUsers ? kAllUsers : kCurrentUser);
        m_answers = {IDOK};
        const mode_t mask = umask(077);
        Next();
        umask(mask);
        ExpectBoxes({kMsgFileFailed}, "the installation fails");
        for (const char* folder : {"games", "games/Tester", "games/Tester/bin"}) {
            struct stat info;
            ASSERT_EQ(0, stat((target / folder).c_str(), &info)) << folder;
            EXPECT_EQ(allUsers ? 0755u : 0700u, info.st_mode & 07777u) << folder;
        }
        m_frame->Destroy();
        Settle();
        g_setupRessource.Release();
    }
}

// ---- archive modes ----

TEST_F(WizardTest, UpdateModeProposesTheEarlierFolderAndAsksLess) {
    m_manifest.words[SetupFile::kUpdate] = 1;
    const std::string earlier = m_target / "earlier/";
    WriteFileBytes(earlier + "client.dat", "old");
    ASSERT_TRUE(g_registry.CreateKey(HKEY_CURRENT_USER, "Software\\Tester"));
    ASSERT_TRUE(
        g_registry.SetString(HKEY_CURRENT_USER, "Software\\Tester", "InstallDir", earlier.c_str()));
    LoadAndOpen();
    WizardProbe& frame = *m_frame;
    EXPECT_EQ(earlier, Utf8(frame.m_edits[kFolderEdit]->GetValue()));
    EXPECT_FALSE(frame.m_radios[kUsersRadio]->IsEnabled());
    EXPECT_EQ(kCurrentUser, frame.m_radios[kUsersRadio]->GetSelection());
    EXPECT_FALSE(frame.m_checks[kDesktopCheck]->GetValue());
    EXPECT_EQ("", Utf8(frame.m_edits[kGroupEdit]->GetValue()));
    ChooseLanguage(1);
    EXPECT_EQ("", Utf8(frame.m_edits[kGroupEdit]->GetValue()))
        << "the empty default group comes back";
    ChooseLanguage(0);
    Next();
    Tick(frame.m_checks[kTermsCheck], true);
    Next();
    Next();  // the folder is not empty, and nobody asks
    ExpectBoxes({}, "update");
    EXPECT_EQ(SetupFrame::FinishPage, frame.Page());
    EXPECT_EQ(MessageText(kMsgInstallSucceeded), frame.m_texts[kResultText]->GetLabelText());
    EXPECT_TRUE(fs::exists(earlier + "readme_english.txt"));
}

TEST_F(WizardTest, NormalModeProposesTheProgramsFolder) {
    LoadAndOpen();
    EXPECT_EQ("/games/Tester", Utf8(m_frame->m_edits[kFolderEdit]->GetValue()))
        << "one kind of separator";
    EXPECT_TRUE(m_frame->m_radios[kUsersRadio]->IsEnabled());
    EXPECT_TRUE(m_frame->m_checks[kDesktopCheck]->GetValue());
    EXPECT_FALSE(m_frame->m_checks[kTermsCheck]->GetValue());
    EXPECT_TRUE(m_frame->m_checks[kInfoCheck]->GetValue() &&
                m_frame->m_checks[kStartCheck]->GetValue());
    EXPECT_EQ("Tester Group", Utf8(m_frame->m_edits[kGroupEdit]->GetValue()));
}

TEST_F(WizardTest, BetaNoteOnEveryForwardEntry) {
    m_manifest.words[SetupFile::kBeta] = 1;
    LoadAndOpen();
    Next();
    Tick(m_frame->m_checks[kTermsCheck], true);
    for (int entry = 0; entry < 2; ++entry) {
        m_answers = {IDOK};
        Next();
        ASSERT_EQ(1u, m_boxes.size());
        EXPECT_EQ(g_texts[kMsgInformationCaption][0], m_boxes[0].caption);
        EXPECT_EQ(static_cast<UINT>(MB_OK), m_boxes[0].type);
        ExpectBoxes({kMsgBetaNote}, "entering the options page");
        EXPECT_EQ(SetupFrame::OptionsPage, m_frame->Page());
        Back();
        ExpectBoxes({}, "going back");
    }
}

// ---- installation and finish ----

TEST_F(WizardTest, FinishActionsAfterASuccessfulInstallation) {
    const struct { bool info, start; } cases[] = {{true, true}, {false, false}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.info) + std::to_string(c.start));
        TempFolder target;
        fs::remove(m_tools / "opened");
        LoadAndOpen();
        GoToOptions(target / "inst");
        Next();
        ASSERT_EQ(SetupFrame::FinishPage, m_frame->Page());
        EXPECT_EQ(MessageText(kMsgFinished), m_frame->m_buttons[kNextButton]->GetLabelText());
        // Progress: each folder with nothing done, each file with the bytes before it, then
        // everything done; the gauge ends full.
        ASSERT_EQ(3u + 4u + 1u, m_frame->progress.size());
        EXPECT_EQ("Create folder: 'bin'", m_frame->progress[0].line);
        EXPECT_EQ(m_frame->progress.back().total, m_frame->progress.back().done);
        EXPECT_EQ(g_texts[kMsgCreateEntries][0], m_frame->progress.back().line);
        EXPECT_EQ(m_frame->m_gauges[kProgressGauge]->GetRange(),
                  m_frame->m_gauges[kProgressGauge]->GetValue());
        Tick(m_frame->m_checks[kInfoCheck], c.info);
        Tick(m_frame->m_checks[kStartCheck], c.start);
        Next();
        Settle();
        EXPECT_EQ(nullptr, g_setupFrame) << "Next on the finish page closes the wizard";
        const std::string ran = target / "inst/updater.ran";
        const std::string opened = m_tools / "opened";
        EXPECT_EQ(c.start, AwaitFile(ran, c.start ? 5000 : kNothingStarts));
        EXPECT_EQ(c.info, AwaitFile(opened, c.info ? 5000 : kNothingStarts));
        if (c.info) {
            EXPECT_NE(std::string::npos, ReadFileBytes(opened).find("readme_english.txt"))
                << ReadFileBytes(opened);
        }
        g_setupRessource.Release();
    }
}

TEST_F(WizardTest, MissingFinishFilesAreReportedAndTheWizardCloses) {
    LoadAndOpen();
    GoToOptions(Target());
    Next();
    ASSERT_EQ(SetupFrame::FinishPage, m_frame->Page());
    fs::remove(Target() + "/readme_english.txt");
    fs::remove(Target() + "/bin/updater.exe");
    m_answers = {IDOK, IDOK};
    Next();
    ASSERT_EQ(2u, m_boxes.size());
    EXPECT_EQ("File Not Found: '" + Target() + "/readme_english.txt'!", m_boxes[0].text);
    EXPECT_EQ("File Not Found: '" + Target() + "/Bin/updater.exe'!", m_boxes[1].text);
    m_boxes.clear();
    Settle();
    EXPECT_EQ(nullptr, g_setupFrame);
}

TEST_F(WizardTest, FailedInstallationOffersOnlyOk) {
    Load({{"data\\maps\\sea.map", 10}});
    Open();
    GoToOptions(Target());
    m_answers = {IDOK};
    Next();
    ExpectBoxes({kMsgFileFailed}, "the map does not unpack to its size");
    WizardProbe& frame = *m_frame;
    EXPECT_EQ(SetupFrame::FinishPage, frame.Page());
    EXPECT_EQ(MessageText(kMsgInstallFailed), frame.m_texts[kResultText]->GetLabelText());
    EXPECT_EQ(MessageText(kMsgOk), frame.m_buttons[kNextButton]->GetLabelText());
    EXPECT_TRUE(frame.m_buttons[kNextButton]->IsEnabled());
    EXPECT_FALSE(frame.m_buttons[kCancelButton]->IsEnabled());
    EXPECT_FALSE(frame.m_buttons[kBackButton]->IsEnabled());
    EXPECT_FALSE(frame.m_checks[kInfoCheck]->IsShown());
    EXPECT_FALSE(frame.m_checks[kStartCheck]->IsShown());
    Next();
    Settle();
    EXPECT_EQ(nullptr, g_setupFrame);
    EXPECT_FALSE(AwaitFile(Target() + "/updater.ran", kNothingStarts))
        << "no finish action after a failure";
}

// A close (Cancel, Escape, the close box) during the installation stops it before its next step,
// without a box; what was written stays, and the frame outlives the handler that runs it.
TEST_F(WizardTest, CloseDuringTheInstallationStopsItBeforeItsNextStep) {
    // What the installation writes, in its order; the links and registry values would follow.
    const std::vector<std::string> writes = {"bin",
                                             "data",
                                             "data/maps",
                                             "bin/updater.exe",
                                             "data/maps/sea.map",
                                             "readme_deutsch.txt",
                                             "readme_english.txt",
                                             "config.ini"};
    const struct {
        CloseBy by;
        size_t call;     // the progress call during which the close is requested
        bool afterTurn;  // after that call's turn: the next step's look takes it in
        size_t written;  // of writes
    } cases[] = {
        {kCancel, 1, false, 0},
        {kEscape, 5, false, 4},
        {kCloseBox, 5, true, 4},
        {kCancel, 8, false, 8},  // every byte done
    };
    const std::string home = m_sandbox.Root() / "home";
    for (const auto& c : cases) {
        const char* const closes[] = {"Cancel", "Escape", "close box"};
        SCOPED_TRACE(std::string(closes[c.by]) + " at report " + std::to_string(c.call));
        TempFolder target;
        LoadAndOpen();
        WizardProbe* frame = m_frame;
        GoToOptions(target / "inst");
        frame->m_buttons[kCancelButton]->SetFocus();
        auto close = [&] {
            if (frame->progress.size() != c.call) return;
            RequestClose(c.by);
            std::this_thread::sleep_for(WizardProbe::kTurnInterval * 2);  // a turn is due
        };
        (c.afterTurn ? frame->afterProgress : frame->duringInstallation) = close;
        Next();
        ASSERT_EQ(frame, g_setupFrame) << "the frame outlived the installation";
        EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame));
        EXPECT_EQ(c.call, frame->progress.size()) << "no step after the close";
        for (size_t i = 0; i < writes.size(); ++i)
            EXPECT_EQ(i < c.written, fs::exists(target / ("inst/" + writes[i]))) << writes[i];
        EXPECT_FALSE(fs::exists(home + "/Desktop/Tester.desktop"));
        EXPECT_FALSE(fs::exists(home + "/.local/share/applications/Tester Group"));
        char value[256];
        EXPECT_FALSE(g_registry.GetString(HKEY_CURRENT_USER, "Software\\Tester", "InstallDir",
                                          value, sizeof(value)));
        Settle();
        EXPECT_EQ(nullptr, g_setupFrame) << "the window closes afterwards";
        EXPECT_FALSE(AwaitFile(target / "inst/updater.ran", kNothingStarts))
            << "without the finish actions";
        ExpectBoxes({}, "no box");
        g_setupRessource.Release();
    }
}

// A close taken in at the last report, once every file is written, and then a failure: the folder
// moved away before its flush. The failure's box is a real one, whose loop's idle time deletes a
// frame queued for deletion: the frame outlives the box, which the user answers, and closes then.
TEST_F(WizardTest, CloseTakenInBeforeAFailureWaitsForItsBox) {
    for (CloseBy by : {kCancel, kEscape, kCloseBox}) {
        SCOPED_TRACE(by);
        TempFolder target;
        LoadAndOpen();
        UseRealBoxes();
        WizardProbe* frame = m_frame;
        GoToOptions(target / "inst");
        Tick(frame->m_checks[kDesktopCheck], false);
        frame->m_edits[kGroupEdit]->SetValue("");  // no links: the flush follows the report
        frame->duringInstallation = [&] {
            if (frame->progress.back().line != Utf8(MessageText(kMsgCreateEntries))) return;
            RequestClose(by);
            fs::rename(target / "inst", target / "moved");
        };
        DialogAnswers answers({{"Return"}});
        Next();
        ExpectBoxes({kMsgFileFailed}, "the flush fails after the close was taken in");
        EXPECT_EQ(std::vector<std::string>{"Error!"}, answers.Titles())
            << "a real box, answered with Return";
        ASSERT_EQ(frame, g_setupFrame) << "the frame outlived the box";
        EXPECT_EQ(SetupFrame::FinishPage, frame->Page());
        EXPECT_EQ(MessageText(kMsgInstallFailed), frame->m_texts[kResultText]->GetLabelText());
        EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame));
        EXPECT_TRUE(fs::is_regular_file(target / "moved/config.ini")) << "every file written";
        char value[256];
        EXPECT_FALSE(g_registry.GetString(HKEY_CURRENT_USER, "Software\\Tester", "InstallDir",
                                          value, sizeof(value)));
        Settle();
        EXPECT_EQ(nullptr, g_setupFrame) << "the window closes afterwards";
        EXPECT_FALSE(AwaitFile(target / "moved/updater.ran", kNothingStarts))
            << "without the finish actions";
        ExpectBoxes({}, "no box");
        g_setupRessource.Release();
    }
}

TEST_F(WizardTest, NextQueuedBehindACloseRunsNothing) {
    LoadAndOpen();
    UseRealBoxes();
    GoToOptions("/proc/riv_missing/folder");  // Next would ask question 31 (not enough space)
    DialogAnswers answers({{"alt+n"}, {"Return"}});
    PressEscapeIn(m_frame->m_buttons[kNextButton]);
    ClickOn(m_frame->m_buttons[kNextButton]);
    Settle();
    EXPECT_EQ(nullptr, g_setupFrame) << "Escape closed the wizard";
    EXPECT_TRUE(answers.Titles().empty()) << "and the click behind it asked nothing";
    ExpectBoxes({}, "no question");
}

// ---- the application's Escape filter and the progress display ----

TEST_F(WizardTest, EscapeReleasedInTheWizardClosesIt) {
    LoadAndOpen();
    auto key = [&](wxEventType type, wxWindow* where) {
        wxKeyEvent event(type);
        event.m_keyCode = WXK_ESCAPE;
        event.SetEventObject(where);
        return wxTheApp->FilterEvent(event);
    };
    wxWindow* next = m_frame->m_buttons[kNextButton];
    EXPECT_EQ(-1, key(wxEVT_KEY_DOWN, next)) << "pressing does nothing";
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(m_frame));
    wxWindow elsewhere;  // a window outside the wizard, as a dialog in front of it
    key(wxEVT_KEY_DOWN, &elsewhere);
    EXPECT_EQ(-1, key(wxEVT_KEY_UP, next)) << "a release whose press went to another window";
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(m_frame));

    PressEscapeIn(next);  // through the X server, as a user does
    Settle();
    EXPECT_EQ(nullptr, g_setupFrame);
    EXPECT_TRUE(m_boxes.empty()) << "no question";
}

TEST_F(WizardTest, BoxesBelongToTheWizardWindow) {
    const FocusProvider before = SetFocusProvider(nullptr);
    const MessageBoxHandler recorder = SetMessageBoxHandler(nullptr);
    InstallMessageBoxes();
    SetMessageBoxHandler(recorder);
    EXPECT_EQ(nullptr, GetFocus()) << "no window yet";
    LoadAndOpen();
    // The focused control, or the wizard itself where the X server gave it no focus.
    wxWindow* owner = reinterpret_cast<wxWindow*>(GetFocus());
    ASSERT_NE(nullptr, owner);
    EXPECT_EQ(m_frame, wxGetTopLevelParent(owner));
    SetFocusProvider(before);
}

TEST_F(WizardTest, ProgressLineAndGaugeInWholeKilobytes) {
    LoadAndOpen();
    WizardProbe& frame = *m_frame;
    frame.SetupFrame::ShowProgress(0, 0, "Create registry entries and symbols.");
    EXPECT_EQ("Create registry entries and symbols.",
              Utf8(frame.m_texts[kProgressLineText]->GetLabelText()));
    const std::string longName(400, 'n');
    const struct {
        uint64_t done, total;
        const char* format;
        const char* argument;
        std::string line;
        int range, value;
    } cases[] = {
        {500, 1000, "Under one KiB", nullptr, "Under one KiB", 0, 0},
        {3u << 20, 10u << 20, "Create file: '%s'", "a&b.txt", "Create file: 'a&b.txt'", 10240,
         3072},
        {2047, 4096, "Create folder: '%s'", "bin", "Create folder: 'bin'", 4, 1},
        {0, 1u << 20, "%s", longName.c_str(), longName.substr(0, 259), 1024, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        if (c.argument)
            frame.SetupFrame::ShowProgress(c.done, c.total, c.format, c.argument);
        else
            frame.SetupFrame::ShowProgress(c.done, c.total, "%s", c.format);
        EXPECT_EQ(c.line, Utf8(frame.m_texts[kProgressLineText]->GetLabelText()));
        EXPECT_EQ(c.range, frame.m_gauges[kProgressGauge]->GetRange());
        EXPECT_EQ(c.value, frame.m_gauges[kProgressGauge]->GetValue());
    }
}

// What a large file's writing leaves on screen: the state of the last progress report, its line,
// gauge and button states alike, as the toolkit shows them once settled.
TEST_F(WizardTest, ProgressReportIsOnScreenWhole) {
    LoadAndOpen();
    WizardProbe& frame = *m_frame;
    GoToOptions(Target());
    const wxRect area(frame.GetScreenPosition(), frame.GetSize());
    auto screen = [&] { return ScreenPixels(area.x, area.y, area.width, area.height); };
    std::vector<size_t> changed;
    frame.afterProgress = [&] {
        const std::vector<uint32_t> reported = screen();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Settle();
        if (reported != screen()) changed.push_back(frame.progress.size());
    };
    Next();
    ASSERT_EQ(SetupFrame::FinishPage, frame.Page());
    EXPECT_EQ(std::vector<size_t>{}, changed) << "reports whose screen changed afterwards";
}

// ---- the folder rules ----

TEST(InstallFolderTest, TextsBecomeAbsoluteFoldersWithSlashes) {
    RegistrySandbox sandbox;
    // Homes the test made (a home must be the user's own): "@" in a folder stands for their
    // parent. The last is an old Latin-1 name, no UTF-8: no "~" can stand for it.
    const std::string base = (sandbox.Root() / "homes").string();
    for (const char* home : {"u", "J\xFCrg"})
        std::filesystem::create_directories(base + "/" + home);
    const struct {
        const char* home;
        const char* text;
        const char* folder;  // NULL: refused
    } cases[] = {
        {"u", "/opt/Games", "/opt/Games/"},
        {"u", "/opt\\Games\\", "/opt/Games/"},
        {"u", "\\opt\\Games", "/opt/Games/"},
        {"u", "~", "@/u/"},
        {"u", "~\\Games", "@/u/Games/"},
        {"u/", "~/Games", "@/u/Games/"},
        {"u/", "~", "@/u/"},
        {"u", "/opt/trail   ", "/opt/trail/"},
        {"u", "  /opt/trail   ", "/opt/trail/"},
        {"u", "\t ~/Games \t", "@/u/Games/"},
        {"u", "/x/a/../b", "/x/b/"},
        {"u", "/x/./a//b/.", "/x/a/b/"},
        {"u", "\\x\\a\\b\\..\\..\\c", "/x/c/"},
        {"u", "/..", "/"},
        {"u", "/x/../../y", "/y/"},
        {"u", "~/../other", "@/other/"},
        {"u", "/x/.../a../..b", "/x/.../a../..b/"},
        {"u", "~other/Games", NULL},
        {"u", "Games/~", NULL},
        {"u", "C:", NULL},
        {"u", "//server/share", "/server/share/"},  // Linux reads "//" as "/"
        {"u", "///x//y", "/x/y/"},
        {"u", "\\\\server\\share", NULL},
        {"u", "", NULL},
        {"J\xFCrg", "~/Games", NULL},
        {"J\xFCrg", "~", NULL},
        {"J\xFCrg", "/opt/Games", "/opt/Games/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.home) + " " + c.text);
        sandbox.Setenv("HOME", base + "/" + c.home);
        char folder[File::kPathSize];
        ASSERT_EQ(c.folder != NULL ? kTextUsable : kTextNotAbsolute,
                  MakeInstallFolder(wxString::FromUTF8(c.text), folder))
            << folder;
        if (c.folder != NULL) {
            std::string expected = c.folder;
            if (expected[0] == '@') expected = base + expected.substr(1);
            EXPECT_EQ(expected, folder);
        }
    }
    // The refusal names the folder that was meant, its home as it reads.
    sandbox.Setenv("HOME", base + "/J\xFCrg");
    EXPECT_EQ(base + "/J?rg/Games", FolderInUnusableHome(wxString::FromUTF8(" ~\\Games ")));
    EXPECT_EQ("", FolderInUnusableHome(wxT("/opt/Games")));
    sandbox.Setenv("HOME", base + "/u");
    EXPECT_EQ("", FolderInUnusableHome(wxT("~/Games")));
    char folder[File::kPathSize];
    const std::string longest = "/" + std::string(253, 'x');  // 254 characters and the separator
    EXPECT_EQ(kTextUsable, MakeInstallFolder(wxString(longest), folder));
    EXPECT_EQ(kTextTooLong, MakeInstallFolder(wxString(longest + "x"), folder))
        << "no room for the separator";
    EXPECT_EQ(kTextUsable, MakeInstallFolder(wxString(longest + "/x/.."), folder))
        << "measured once resolved";
    EXPECT_EQ(kTextTooLong, MakeInstallFolder(wxString(longest + "x/a/.."), folder));
}

// ---- the bridge to the toolkit ----

TEST(ToolkitBridgeTest, TextsCrossInWindows1252) {
    const struct {
        const char* bytes;
        const wchar_t* text;
    } cases[] = {{"Gr\xFC\xDF"
                  "e",
                  L"Gr\u00FC\u00DF"
                  L"e"},
                 {"\x80 5", L"\u20AC 5"},
                 {"", L""},
                 {"\x81\xB0\xB4\xB1\xB6/\x81\xB6\xB5\xBE\xB5", L"\u0416/\u65E5"},  // escapes
                 {"x\x81y", L"x\u0081y"}};
    for (const auto& c : cases) {
        EXPECT_EQ(wxString(c.text), ToWxString(c.bytes)) << c.bytes;
        char back[16] = "x";
        EXPECT_TRUE(FromWxString(c.text, back, sizeof(back)));
        EXPECT_STREQ(c.bytes, back);
    }
    EXPECT_EQ(wxString(), ToWxString(nullptr));

    char cut[4];
    EXPECT_TRUE(
        FromWxString(L"Gr\u00FC\u00DF"
                     L"e",
                     cut, sizeof(cut)));
    EXPECT_STREQ("Gr\xFC", cut);
    char whole[10];
    EXPECT_TRUE(FromWxString(L"\u0416\u0416", whole, sizeof(whole)));
    EXPECT_STREQ("\x81\xB0\xB4\xB1\xB6", whole) << "never half an escape";
    char refused[8] = "old";
    EXPECT_FALSE(FromWxString(L"x", nullptr, 8));
    EXPECT_FALSE(FromWxString(L"x", refused, 0));
}

TEST(ToolkitBridgeTest, PicturesComeFromTheResourceTable) {
    const struct {
        const char* name;
        wxSize size;  // wxDefaultSize: none
    } bitmaps[] = {{"SPLASH_SKR", wxSize(468, 60)},
                   {"logo_skr", wxSize(360, 33)},
                   {"APP_ICON", wxDefaultSize},
                   {"ID_SETUPFILE", wxDefaultSize},
                   {"MISSING", wxDefaultSize}};
    for (const auto& b : bitmaps) {
        const wxBitmap bitmap = LoadResourceBitmap(b.name);
        EXPECT_EQ(b.size != wxDefaultSize, bitmap.IsOk()) << b.name;
        if (bitmap.IsOk()) {
            EXPECT_EQ(b.size, bitmap.GetSize()) << b.name;
        }
    }
    const wxIconBundle icons = LoadResourceIcons("APP_ICON");
    ASSERT_EQ(3u, icons.GetIconCount());
    for (int size : {16, 32, 48})
        EXPECT_EQ(size, icons.GetIcon(size, wxIconBundle::FALLBACK_NONE).GetWidth());
    EXPECT_TRUE(LoadResourceIcons("LOGO_SKR").IsEmpty()) << "a bitmap is no icon";

    // A panel without a picture, or with a missing one, paints nothing and reports nothing.
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxT("panels"));
    const ImagePanel* none =
        new ImagePanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(50, 20), 0, wxT(""));
    const ImagePanel* missing =
        new ImagePanel(frame, wxID_ANY, wxPoint(0, 30), wxSize(50, 20), 0, wxT("MISSING"));
    frame->Show();
    Settle();
    EXPECT_FALSE(none->GetBitmap().IsOk());
    EXPECT_FALSE(missing->GetBitmap().IsOk());
    frame->Destroy();
    Settle();
}

// The test program: a toolkit application whose run is the test run. Toolkit debug checks and
// GTK warnings fail the running test instead of opening a box.
class TestApp : public SetupApp {
public:
    bool OnInit() override {
        FailOnToolkitWarnings();
        return true;
    }
    int OnRun() override { return RUN_ALL_TESTS(); }
    int OnExit() override { return wxApp::OnExit(); }
};

void FailOnAssert(const wxString& file, int line, const wxString& function,
                  const wxString& condition, const wxString& message) {
    ADD_FAILURE() << "toolkit check failed at " << Utf8(file) << ":" << line << " in "
                  << Utf8(function) << ": " << Utf8(condition) << " " << Utf8(message);
}

}  // namespace

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // A server of its own: the tests move the pointer and the focus.
    if (!PrivateDisplay::Start(1024, 768) && std::getenv("DISPLAY") == nullptr) {
        std::printf("No X server: the wizard's tests are skipped.\n");
        return 0;
    }
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new TestApp);
    return wxEntry(argc, argv);
}
