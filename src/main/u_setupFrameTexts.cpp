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
void ShowMessage(wxControl* control, uint32_t message) {
    control->SetLabelText(ToWxString(g_setupLanguage->GetText(message)));
}

// Message text with its one placeholder filled, cut to the line's size.
template <size_t N>
const char* FormatMessage(char (&line)[N], uint32_t message, const char* argument) {
    std::snprintf(line, N, g_setupLanguage->GetText(message), argument);
    return line;
}

// "<n> MB" of whole MiB (truncated), digits grouped with '.'.
wxString MegabyteLine(uint64_t bytes) {
    char number[32];
    g_strUtil.FormatInt64To(number, sizeof(number), static_cast<int64_t>(bytes / kBytesPerMB), true, false);
    char line[64];
    return ToWxString(FormatMessage(line, 18, number));
}

}  // namespace

void SetupFrame::UpdateTexts() {
    TRACE_BEGIN
    char line[kLineSize];
    SetTitle(ToWxString(FormatMessage(line, 2, g_setupRessource.GetString(0))));

    static const uint32_t kButtonMessages[4] = {3, 4, 5, 15};
    for (int i = 0; i < 4; ++i) ShowMessage(m_buttons[i], kButtonMessages[i]);
    static const struct { int text; uint32_t message; } kTextMessages[] = {
        {0, 11}, {1, 13}, {2, 14}, {3, 16}, {4, 17}, {7, 19}, {8, 20}, {9, 24}};
    for (const auto& entry : kTextMessages) ShowMessage(m_texts[entry.text], entry.message);
    static const uint32_t kCheckMessages[3] = {12, 23, 26};
    for (int i = 0; i < 3; ++i) ShowMessage(m_checks[i], kCheckMessages[i]);
    m_checks[3]->SetLabelText(ToWxString(FormatMessage(line, 27, g_setupRessource.GetString(2))));

    m_edits[2]->SetValue(ToWxString(g_setupRessource.GetString(3)));
    m_edits[0]->Clear();
    for (uint32_t i = 0; i < g_setupRessource.GetTermsLineCount(); ++i) {
        m_edits[0]->AppendText(ToWxString(g_setupRessource.GetTermsLine(i)));
        m_edits[0]->AppendText(wxT("\n"));
    }
    // Appending leaves the caret, and the view, at the end: the reader starts at the first line.
    m_edits[0]->SetInsertionPoint(0);
    m_edits[0]->ShowPosition(0);
    m_radios[0]->SetString(0, ToWxString(g_setupLanguage->GetText(21)));
    m_radios[0]->SetString(1, ToWxString(g_setupLanguage->GetText(22)));
    TRACE_END()
}

void SetupFrame::UpdateButtons() {
    TRACE_BEGIN
    const int page = m_notebook->GetSelection();
    if (page == LanguagePage) {
        m_buttons[1]->Disable();
        m_buttons[2]->Enable();
    } else {
        m_buttons[1]->Enable();
    }
    ShowMessage(m_buttons[2], page == OptionsPage ? 6 : 5);
    TRACE_END()
}

void SetupFrame::UpdateDiskSpace() {
    TRACE_BEGIN
    // The platform measures the file system of the folder's nearest existing ancestor, which
    // stands in for the drive root (the first three characters of a Windows folder). A text
    // that names no folder has no space.
    char folder[File::kPathSize];
    ULARGE_INTEGER freeBytes;
    freeBytes.QuadPart = 0;
    if (!MakeInstallFolder(m_edits[1]->GetValue(), folder) || !GetDiskFreeSpaceExA(folder, NULL, NULL, &freeBytes))
        freeBytes.QuadPart = 0;
    const uint64_t required = g_setupRessource.GetTotalSize();
    m_texts[5]->SetLabelText(MegabyteLine(required));
    m_texts[6]->SetLabelText(MegabyteLine(freeBytes.QuadPart));
    m_enoughSpace = static_cast<int64_t>(freeBytes.QuadPart) >= static_cast<int64_t>(required);
    TRACE_END()
}
