// The wizard's page flow: the checks on leaving the options page, the installation on the
// progress page, the finish actions, and the frame's event handlers.
#include <errno.h>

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
#include "main/u_setupFile.h"
#include "main/u_setupFolder.h"
#include "main/u_setupFrame.h"
#include "main/u_setupLanguage.h"
#include "main/u_setupRessource.h"
#include "main/u_wxBridge.h"
#include "platform/ext_fileMode.h"
#include "platform/ext_heldFolder.h"
#include "platform/ext_toolkit.h"
#include "platform/win32.h"
#include "system/s_registry.h"
#include "system/s_system.h"

#define TRACE_UNIT "main/u_setupFrame"

namespace {

const char* Text(Message message) {
    return g_setupLanguage->GetText(message);
}

// Reports message (no placeholder) in the error box; false for the caller to return.
bool ReportError(int line, Message message) {
    return g_log.Error(false, TRACE_UNIT, line, "%s", Text(message));
}

// The refusal's box: its message, and below it the line naming its cause; false.
bool ReportRefusal(int line, const InstallRefusal& refusal) {
    if (!refusal.cause) return ReportError(line, refusal.box);
    const std::string cause = g_strUtil.Format(Text(*refusal.cause), refusal.path.c_str());
    return g_log.Error(false, TRACE_UNIT, line, "%s\n%s", Text(refusal.box), cause.c_str());
}

// false, with refusal := kMsgFolderUnusable and cause naming path.
bool Refuse(InstallRefusal* refusal, Message cause, const std::string& path) {
    refusal->box = kMsgFolderUnusable;
    refusal->cause = cause;
    refusal->path = path;
    return false;
}

// Opens path with the desktop's handler; a failure shows its box, naming the file.
void OpenFinishFile(const char* path) {
    const INT_PTR opened =
        reinterpret_cast<INT_PTR>(ShellExecuteA(NULL, "open", path, NULL, NULL, SW_SHOWNORMAL));
    if (opened > 32) return;
    const Message why = opened == ERROR_FILE_NOT_FOUND ? kMsgFileNotFound : kMsgNoOpener;
    g_log.Error(false, TRACE_UNIT, __LINE__, Text(why), path);
}

}  // namespace

bool SetupFrame::SetPage(uint32_t page) {
    TRACE_BEGIN
    if (page >= kPageCount) return false;
    char folder[File::kPathSize];
    const TextUse folderUse = MakeInstallFolder(m_edits[kFolderEdit]->GetValue(), folder);
    if (m_notebook->GetSelection() == OptionsPage && !LeaveOptionsPage(folder, folderUse))
        return false;

    m_notebook->ChangeSelection(page);
    UpdateButtons();
    if (page == TermsPage && !m_checks[kTermsCheck]->GetValue()) m_buttons[kNextButton]->Disable();
    if (page == OptionsPage && g_setupRessource.IsBeta())
        MessageBoxA(GetFocus(), Text(kMsgBetaNote), Text(kMsgInformationCaption), MB_OK);
    if (page == ProgressPage) RunInstallation(folder);
    return true;
    TRACE_END(false)
}

bool SetupFrame::LeaveOptionsPage(const char* folder, TextUse folderUse) {
    // What would fail only after every file is copied, or land elsewhere than typed, is refused
    // before any question and before anything is written.
    char group[File::kPathSize];
    InstallRefusal refusal;
    if (!CheckOptions(folder, folderUse, group, &refusal)) return ReportRefusal(__LINE__, refusal);

    if (!m_enoughSpace && AskQuestion(kMsgNotEnoughSpace)) return false;
    if (!g_setupRessource.IsUpdate() && FolderHoldsAnything(folder) &&
        AskQuestion(kMsgFolderNotEmpty))
        return false;
    char client[File::kPathSize];
    g_strUtil.Copy(client, sizeof(client), folder);
    g_strUtil.Append(client, sizeof(client), "skrclient.exe");
    if (g_file.Exists(client) && AskQuestion(kMsgOlderClient)) return false;

    const bool allUsers = m_radios[kUsersRadio]->GetSelection() == kAllUsers;
    SetModesForAllUsers(allUsers);  // the install folder is the installation's first folder
    // Made as the installation walks to it, through no link, also one that appeared since the
    // check; only a folder the user can write into is one the installation can use.
    HeldFolder made;
    if (!made.Open(folder, true) || !CanMakeFilesIn(made))
        return ReportRefusal(__LINE__, {kMsgFolderUnusable, WhyNoFileIn(errno), folder});
    // The fields show what is installed where; the finish page reads the folder.
    m_edits[kFolderEdit]->ChangeValue(ToWxString(folder));
    m_edits[kGroupEdit]->ChangeValue(ToWxString(group));
    return true;
}

bool SetupFrame::CheckOptions(const char* folder, TextUse folderUse, char (&group)[File::kPathSize],
                              InstallRefusal* refusal) {
    // A "~" whose home the program cannot name is refused with the folder it meant.
    const std::string homeless = FolderInUnusableHome(m_edits[kFolderEdit]->GetValue());
    if (!homeless.empty()) return Refuse(refusal, kMsgWhyHomeUnusable, homeless);
    if (folderUse == kTextNotAbsolute) return Refuse(refusal, kMsgWhyNotAbsolute, "");
    if (folderUse == kTextTooLong) return Refuse(refusal, kMsgWhyTooLongForText, folder);
    const TextUse groupUse = MakeMenuGroup(m_edits[kGroupEdit]->GetValue(), group);
    if (groupUse == kTextOutside) return Refuse(refusal, kMsgWhyGroupOutside, "");
    if (groupUse == kTextTooLong) return Refuse(refusal, kMsgWhyTooLongForText, group);
    const uint32_t allUsers = m_radios[kUsersRadio]->GetSelection() == kAllUsers ? 1 : 0;
    return g_setupRessource.CheckInstallation(folder, allUsers, group,
                                              m_checks[kDesktopCheck]->GetValue(), refusal);
}

// A question of the options page: true when the user answers Yes (stay and change the input).
bool SetupFrame::AskQuestion(Message message) {
    return MessageBoxA(GetFocus(), Text(message), Text(kMsgErrorCaption), MB_YESNO) == IDYES;
}

void SetupFrame::RunInstallation(const char* folder) {
    m_buttons[kBackButton]->Disable();
    m_buttons[kNextButton]->Disable();
    PaintProgress(true);
    char group[File::kPathSize];
    FromWxString(m_edits[kGroupEdit]->GetValue(), group, sizeof(group));
    const uint32_t allUsers = m_radios[kUsersRadio]->GetSelection() == kAllUsers ? 1 : 0;
    if (g_setupRessource.Install(folder, allUsers, group, m_checks[kDesktopCheck]->GetValue())) {
        m_texts[kResultText]->SetLabelText(ToWxString(Text(kMsgInstallSucceeded)));
        m_buttons[kNextButton]->SetLabelText(ToWxString(Text(kMsgFinished)));
    } else {
        m_texts[kResultText]->SetLabelText(ToWxString(Text(kMsgInstallFailed)));
        m_buttons[kNextButton]->SetLabelText(ToWxString(Text(kMsgOk)));
        m_checks[kInfoCheck]->Hide();
        m_checks[kStartCheck]->Hide();
    }
    m_buttons[kCancelButton]->Disable();
    m_buttons[kNextButton]->Enable();
    m_notebook->ChangeSelection(FinishPage);
}

// path := the folder field's text and name. false, after kMsgFileNotFound naming the path,
// when no such file exists (or the path does not fit in 255 characters).
bool SetupFrame::FindFinishFile(const char* name, char (&path)[File::kPathSize]) {
    char folder[StringEntry::kTextSize];
    FromWxString(m_edits[kFolderEdit]->GetValue(), folder, sizeof(folder));
    if (File::JoinPath(path, folder, name, true) && g_file.Exists(path)) return true;
    return g_log.Error(false, TRACE_UNIT, __LINE__, Text(kMsgFileNotFound), path);
}

void SetupFrame::OnPageChanging(wxBookCtrlEvent& event) {
    TRACE_BEGIN
    event.Veto();
    TRACE_END()
}

void SetupFrame::OnLanguage(wxCommandEvent& event) {
    const HandlerScope handler(*this);
    if (handler.Closing()) return;
    TRACE_BEGIN
    g_setupLanguage->SetLanguage(static_cast<uint32_t>(event.GetSelection()));
    UpdateTexts();
    TRACE_END()
}

void SetupFrame::OnTermsChecked(wxCommandEvent& event) {
    const HandlerScope handler(*this);
    if (handler.Closing()) return;
    TRACE_BEGIN
    m_buttons[kNextButton]->Enable(event.IsChecked());
    TRACE_END()
}

void SetupFrame::OnCancel(wxCommandEvent&) {
    const HandlerScope handler(*this);
    if (handler.Closing()) return;
    TRACE_BEGIN
    Close(false);
    TRACE_END()
}

void SetupFrame::OnBack(wxCommandEvent&) {
    const HandlerScope handler(*this);
    if (handler.Closing()) return;
    TRACE_BEGIN
    const int page = m_notebook->GetSelection();
    if (page != TermsPage && page != OptionsPage) return;  // Back is enabled only there
    m_notebook->ChangeSelection(page - 1);
    UpdateButtons();
    TRACE_END()
}

void SetupFrame::OnNext(wxCommandEvent&) {
    const HandlerScope handler(*this);
    if (handler.Closing()) return;
    TRACE_BEGIN
    const int page = m_notebook->GetSelection();
    if (page != FinishPage) {
        SetPage(page + 1);
        return;
    }
    char path[File::kPathSize];
    if (g_setupRessource.IsInstalled() && m_checks[kInfoCheck]->GetValue() &&
        FindFinishFile(g_setupRessource.GetLanguageString(SetupFile::kInfoTarget), path))
        OpenFinishFile(path);
    if (g_setupRessource.IsInstalled() && m_checks[kStartCheck]->GetValue() &&
        FindFinishFile("Bin/updater.exe", path))
        g_system.Execute(path, NULL, false);
    Close(false);
    TRACE_END()
}

void SetupFrame::OnBrowse(wxCommandEvent&) {
    const HandlerScope handler(*this);
    if (handler.Closing()) return;
    TRACE_BEGIN
    wxDirDialog dialog(this, ToWxString(Text(kMsgInstallFolder)), m_edits[kFolderEdit]->GetValue(),
                       wxDD_DEFAULT_STYLE);
    LabelDialogButtons(dialog.GetHandle(), Text(kMsgCancel), Text(kMsgSelect));
    if (dialog.ShowModal() == wxID_OK) m_edits[kFolderEdit]->SetValue(dialog.GetPath());
    TRACE_END()
}

void SetupFrame::OnFolderChanged(wxCommandEvent&) {
    const HandlerScope handler(*this);
    if (handler.Closing()) return;
    TRACE_BEGIN
    UpdateDiskSpace();
    TRACE_END()
}
