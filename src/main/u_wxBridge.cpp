#include "main/u_wxBridge.h"

#include <memory>
#include <string>

#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "common/s_strUtil.h"
#include "platform/ext_text.h"
#include "platform/w_resource.h"

namespace {

// The resource's bytes as a stream, read in place; NULL when the table has no such resource.
std::unique_ptr<wxMemoryInputStream> OpenResource(const char* type, const char* name) {
    HRSRC resource = FindResourceA(NULL, name, type);
    HGLOBAL data = resource ? LoadResource(NULL, resource) : NULL;
    const DWORD size = resource ? SizeofResource(NULL, resource) : 0;
    const void* bytes = data ? LockResource(data) : NULL;
    if (bytes == NULL || size == 0) return nullptr;
    return std::make_unique<wxMemoryInputStream>(bytes, size);
}

}  // namespace

wxString ToWxString(const char* text) {
    return wxString::FromUTF8(Utf8FromProgramText(text));
}

bool FromWxString(const wxString& text, char* dst, uint32_t size) {
    if (dst == NULL || size == 0) return false;
    g_strUtil.Copy(dst, size, "");
    const wxScopedCharBuffer utf8 = text.utf8_str();
    std::string converted;
    // The conversion yields an empty buffer for text that UTF-8 cannot hold.
    if ((!text.empty() && utf8.length() == 0) ||
        !ProgramTextFromUtf8(utf8.data(), size - 1, &converted))
        return false;
    g_strUtil.Copy(dst, size, converted.c_str());
    return true;
}

wxBitmap LoadResourceBitmap(const char* name) {
    const std::unique_ptr<wxMemoryInputStream> stream = OpenResource("BITMAP", name);
    if (!stream) return wxBitmap();
    wxLogNull quiet;  // a damaged picture is an invalid bitmap, not a message box
    const wxImage image(*stream, wxBITMAP_TYPE_BMP);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxIconBundle LoadResourceIcons(const char* name) {
    const std::unique_ptr<wxMemoryInputStream> stream = OpenResource("ICON", name);
    if (!stream) return wxIconBundle();
    if (wxImage::FindHandler(wxBITMAP_TYPE_ICO) == NULL) wxImage::AddHandler(new wxICOHandler);
    wxLogNull quiet;
    return wxIconBundle(*stream, wxBITMAP_TYPE_ICO);
}

void ProcessPendingInput() {
    const long categories = wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT;
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
        loop->YieldFor(categories);
        return;
    }
    wxEventLoop startUp;  // before the main loop runs
    wxEventLoopActivator active(&startUp);
    startUp.YieldFor(categories);
}
