// What the wizard shows: the texts of the current language, the navigation buttons of the
// current page and the disk-space lines of the options page.
#include <cstdio>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common/s_file.h"
#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "main/u_setupFile.h"
#include "main/u_setupFolder.h"
#include "main/u_setupFrame.h"
#include "main/u_setupLanguage.h"
#include "main/u_setupRessource.h"
#include "main/u_wxBridge.h"
#include "platform/win32.h"

#define TRACE_UNIT "main/u_setupFrame"

namespace {

const uint64_t kBytesPerMB = 1024 * 1024;

// Labels are shown as they stand: an '&' in an archive's name is no keyboard mnemonic.
void ShowMessage(wxControl* control, Message message) {
    control->SetLabelText(ToWxString(g_setupLanguage->GetText(message)));
}

// Message text with its one placeholder filled, cut to the line's size.
template <size_t N>
const char* FormatMessage(char (&line)[N], Message message, const char* argument) {
    std::snprintf(line, N, g_setupLanguage->GetText(message), argument);
    return line;
}

// "<n> MB" of whole MiB (truncated), digits grouped with '.'.
wxString MegabyteLine(uint64_t bytes) {
    char number[32];
    g_strUtil.FormatInt64To(number, sizeof(number), static_cast<int64_t>(bytes / kBytesPerMB), true,
                            false);
    char line[64];
    return ToWxString(FormatMessage(line, kMsgMegabytes, number));
}

}  // namespace

void SetupFrame::UpdateTexts() {
    TRACE_BEGIN
    char line[kLineSize];
    SetTitle(
        ToWxString(FormatMessage(line, kMsgTitle, g_setupRessource.GetString(SetupFile::kTitle))));

    static const Message kButtonMessages[kButtonCount] = {kMsgCancel, kMsgBack, kMsgNext,
                                                          kMsgBrowse};
    for (int i = 0; i < kButtonCount; ++i) ShowMessage(m_buttons[i], kButtonMessages[i]);
    static const struct {
        TextSlot text;
        Message message;
    } kTextMessages[] = {
        {kLanguagePromptText, kMsgSelectLanguage},   {kTermsSecondLineText, kMsgTermsAccepted},
        {kFolderHeadingText, kMsgInstallFolder},     {kRequiredCaptionText, kMsgRequiredSpace},
        {kAvailableCaptionText, kMsgAvailableSpace}, {kGroupHeadingText, kMsgMenuGroup},
        {kGroupHintText, kMsgMenuGroupHint},         {kProgressHeadingText, kMsgProgress}};
    for (const auto& entry : kTextMessages) ShowMessage(m_texts[entry.text], entry.message);
    static const struct {
        CheckSlot check;
        Message message;
    } kCheckMessages[] = {{kTermsCheck, kMsgTermsRead},
                          {kDesktopCheck, kMsgDesktopIcon},
                          {kInfoCheck, kMsgShowInformation}};
    for (const auto& entry : kCheckMessages) ShowMessage(m_checks[entry.check], entry.message);
    m_checks[kStartCheck]->SetLabelText(ToWxString(FormatMessage(
        line, kMsgStartProduct, g_setupRessource.GetString(SetupFile::kProductName))));

    m_edits[kGroupEdit]->SetValue(
        ToWxString(g_setupRessource.GetString(SetupFile::kStartMenuGroup)));
    m_edits[kTermsEdit]->Clear();
    for (uint32_t i = 0; i < g_setupRessource.GetTermsLineCount(); ++i) {
        m_edits[kTermsEdit]->AppendText(ToWxString(g_setupRessource.GetTermsLine(i)));
        m_edits[kTermsEdit]->AppendText(wxT("\n"));
    }
    // Appending leaves the caret, and the view, at the end: the reader starts at the first line.
    m_edits[kTermsEdit]->SetInsertionPoint(0);
    m_edits[kTermsEdit]->ShowPosition(0);
    m_radios[kUsersRadio]->SetString(kCurrentUser,
                                     ToWxString(g_setupLanguage->GetText(kMsgCurrentUser)));
    m_radios[kUsersRadio]->SetString(kAllUsers, ToWxString(g_setupLanguage->GetText(kMsgAllUsers)));
    TRACE_END()
}

void SetupFrame::UpdateButtons() {
    TRACE_BEGIN
    const int page = m_notebook->GetSelection();
    if (page == LanguagePage) {
        m_buttons[kBackButton]->Disable();
        m_buttons[kNextButton]->Enable();
    } else {
        m_buttons[kBackButton]->Enable();
    }
    ShowMessage(m_buttons[kNextButton], page == OptionsPage ? kMsgStart : kMsgNext);
    TRACE_END()
}

void SetupFrame::UpdateDiskSpace() {
    TRACE_BEGIN
    // The platform measures the file system of the folder's nearest existing ancestor, which
    // stands in for the drive root (the first three characters of a Windows folder). A text
    // that names no folder has no space. Blocks kept for root are no space for anyone else.
    // What is required counts each file in the file system's whole clusters.
    char folder[File::kPathSize];
    ULARGE_INTEGER freeBytes;
    freeBytes.QuadPart = 0;
    DWORD sectorsPerCluster = 1, bytesPerSector = 1;
    if (MakeInstallFolder(m_edits[kFolderEdit]->GetValue(), folder) != kTextUsable ||
        !GetDiskFreeSpaceExA(folder, &freeBytes, NULL, NULL) ||
        !GetDiskFreeSpaceA(folder, &sectorsPerCluster, &bytesPerSector, NULL, NULL))
        freeBytes.QuadPart = 0;
    const uint64_t required = g_setupRessource.GetNeededBytes(sectorsPerCluster * bytesPerSector);
    m_texts[kRequiredSpaceText]->SetLabelText(MegabyteLine(required));
    m_texts[kAvailableSpaceText]->SetLabelText(MegabyteLine(freeBytes.QuadPart));
    m_enoughSpace = static_cast<int64_t>(freeBytes.QuadPart) >= static_cast<int64_t>(required);
    TRACE_END()
}
