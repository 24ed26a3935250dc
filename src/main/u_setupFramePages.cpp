// The wizard's page flow: the checks on leaving the options page, the installation on the
// progress page, the finish actions, and the frame's event handlers.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common/s_file.h"
#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "dynList/s_stringList.h"
#include "main/u_setupFolder.h"
#include "main/u_setupFrame.h"
#include "main/u_setupLanguage.h"
#include "main/u_setupRessource.h"
#include "main/u_wxBridge.h"
#include "platform/win32.h"
#include "system/s_registry.h"
#include "system/s_system.h"

#define TRACE_UNIT "main/u_setupFrame"

namespace {

const char* Text(uint32_t message) { return g_setupLanguage->GetText(message); }

// Reports message (no placeholder) in the error box; false for the caller to return.
bool ReportError(int line, uint32_t message) {
    return g_log.Error(false, TRACE_UNIT, line, "%s", Text(message));
}

}  // namespace

bool SetupFrame::SetPage(uint32_t page) {
    TRACE_BEGIN
    if (page >= kPageCount) return false;
    char folder[File::kPathSize];
    const bool folderUsable = MakeInstallFolder(m_edits[1]->GetValue(), folder);
    if (m_notebook->GetSelection() == OptionsPage && !LeaveOptionsPage(folderUsable ? folder : NULL))
        return false;

    m_notebook->ChangeSelection(page);
    UpdateButtons();
    if (page == TermsPage && !m_checks[0]->GetValue()) m_buttons[2]->Disable();
    if (page == OptionsPage && g_setupRessource.IsBeta()) MessageBoxA(GetFocus(), Text(44), Text(10), MB_OK);
    if (page == ProgressPage) RunInstallation(folder);
    return true;
    TRACE_END(false)
}

bool SetupFrame::LeaveOptionsPage(const char* folder) {
    // What would fail only after every file is copied, or land elsewhere than typed, is refused
    // before any question and before anything is written.
    char group[File::kPathSize];
    if (folder == NULL || !FromWxString(m_edits[2]->GetValue(), group, sizeof(group)) || !IsMenuGroup(group))
        return ReportError(__LINE__, 33);
    const bool createsLinks = m_checks[1]->GetValue() || group[0] != '\0';
    if (createsLinks && !SuitsLaunchers(folder)) return ReportError(__LINE__, 33);
    if (!m_enoughSpace && AskQuestion(31)) return false;
    if (!g_setupRessource.IsUpdate() && FolderHoldsAnything(folder) && AskQuestion(32)) return false;
    char client[File::kPathSize];
    g_strUtil.Copy(client, sizeof(client), folder);
    g_strUtil.Append(client, sizeof(client), "skrclient.exe");
    if (g_file.Exists(client) && AskQuestion(34)) return false;
    if (m_radios[0]->GetSelection() == 1 && !CanInstallForAllUsers()) return ReportError(__LINE__, 35);
    if (!g_file.MakeDir(folder, true)) return ReportError(__LINE__, 33);
    // The field shows what is installed where; the finish page reads it.
    m_edits[1]->ChangeValue(ToWxString(folder));
    return true;
}

// A question of the options page: true when the user answers Yes (stay and change the input).
bool SetupFrame::AskQuestion(uint32_t message) {
    return MessageBoxA(GetFocus(), Text(message), Text(9), MB_YESNO) == IDYES;
}

// Whether the product's key can be written for all users. A key that the test creates is
// removed again; one that was there before (an earlier installation's) is left as it is.
bool SetupFrame::CanInstallForAllUsers() {
    char key[File::kPathSize];
    if (!g_setupRessource.MakeProductKey(key)) return false;
    HKEY opened;
    const bool existed = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) == ERROR_SUCCESS;
    if (existed) RegCloseKey(opened);
    if (!g_registry.CreateKey(HKEY_LOCAL_MACHINE, key)) return false;
    if (!existed) g_registry.DeleteKey(HKEY_LOCAL_MACHINE, key);
    return true;
}

void SetupFrame::RunInstallation(const char* folder) {
    m_buttons[1]->Disable();
    m_buttons[2]->Disable();
    char group[File::kPathSize];
    FromWxString(m_edits[2]->GetValue(), group, sizeof(group));
    const uint32_t allUsers = m_radios[0]->GetSelection() == 1 ? 1 : 0;
    if (g_setupRessource.Install(folder, allUsers, group, m_checks[1]->GetValue())) {
        m_texts[11]->SetLabelText(ToWxString(Text(28)));
        m_buttons[2]->SetLabelText(ToWxString(Text(7)));
    } else {
        m_texts[11]->SetLabelText(ToWxString(Text(29)));
        m_buttons[2]->SetLabelText(ToWxString(Text(8)));
        m_checks[2]->Hide();
        m_checks[3]->Hide();
    }
    m_buttons[0]->Disable();
    m_buttons[2]->Enable();
    m_notebook->ChangeSelection(FinishPage);
}

// path := the folder field's text and name. false, after message 30 naming the path, when no
// such file exists (or the path does not fit in 255 characters).
bool SetupFrame::FindFinishFile(const char* name, char (&path)[File::kPathSize]) {
    char folder[StringEntry::kTextSize];
    FromWxString(m_edits[1]->GetValue(), folder, sizeof(folder));
    if (File::JoinPath(path, folder, name, true) && g_file.Exists(path)) return true;
    return g_log.Error(false, TRACE_UNIT, __LINE__, Text(30), path);
}

void SetupFrame::OnPageChanging(wxBookCtrlEvent& event) {
    TRACE_BEGIN
    event.Veto();
    TRACE_END()
}

void SetupFrame::OnLanguage(wxCommandEvent& event) {
    TRACE_BEGIN
    g_setupLanguage->SetLanguage(static_cast<uint32_t>(event.GetSelection()));
    UpdateTexts();
    TRACE_END()
}

void SetupFrame::OnTermsChecked(wxCommandEvent& event) {
    TRACE_BEGIN
    m_buttons[2]->Enable(event.IsChecked());
    TRACE_END()
}

void SetupFrame::OnCancel(wxCommandEvent&) {
    TRACE_BEGIN
    Close(false);
    TRACE_END()
}

void SetupFrame::OnBack(wxCommandEvent&) {
    TRACE_BEGIN
    const int page = m_notebook->GetSelection();
    if (page != TermsPage && page != OptionsPage) return;  // Back is enabled only there
    m_notebook->ChangeSelection(page - 1);
    UpdateButtons();
    TRACE_END()
}

void SetupFrame::OnNext(wxCommandEvent&) {
    TRACE_BEGIN
    const int page = m_notebook->GetSelection();
    if (page != FinishPage) {
        SetPage(page + 1);
        return;
    }
    char path[File::kPathSize];
    if (g_setupRessource.IsInstalled() && m_checks[2]->GetValue() &&
        FindFinishFile(g_setupRessource.GetLanguageString(5), path))
        ShellExecuteA(NULL, "open", path, NULL, NULL, SW_SHOWNORMAL);
    if (g_setupRessource.IsInstalled() && m_checks[3]->GetValue() && FindFinishFile("Bin/updater.exe", path))
        g_system.Execute(path, NULL, false);
    Close(false);
    TRACE_END()
}

void SetupFrame::OnBrowse(wxCommandEvent&) {
    TRACE_BEGIN
    wxDirDialog dialog(this, ToWxString(Text(14)), m_edits[1]->GetValue(), wxDD_DEFAULT_STYLE);
    if (dialog.ShowModal() == wxID_OK) m_edits[1]->SetValue(dialog.GetPath());
    TRACE_END()
}

void SetupFrame::OnFolderChanged(wxCommandEvent&) {
    TRACE_BEGIN
    UpdateDiskSpace();
    TRACE_END()
}
