/*
 * Loads the named bitmap resource once at construction and paints it unscaled at the panel's
 * top-left on each paint; a name that is empty or fails to convert leaves no picture.
 */
#include "main/u_imagePanel.h"

#include <wx/dcclient.h>

#include "common/s_file.h"
#include "common/s_strUtil.h"
#include "main/u_wxBridge.h"

wxBEGIN_EVENT_TABLE(ImagePanel, wxPanel) EVT_PAINT(ImagePanel::OnPaint) wxEND_EVENT_TABLE()

    ImagePanel::ImagePanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                           long style, const wxString& bitmapName)
    : wxPanel(parent, id, pos, size, style, wxT("panel")) {
    char name[File::kPathSize];
    if (FromWxString(bitmapName, name, sizeof(name)) && g_strUtil.Length(name) > 0)
        m_bitmap = LoadResourceBitmap(name);
}

void ImagePanel::OnPaint(wxPaintEvent&) {
    // A paint handler must create a wxPaintDC even when it draws nothing.
    wxPaintDC dc(this);
    // Without a loaded bitmap, the panel shows only its background.
    if (m_bitmap.IsOk()) dc.DrawBitmap(m_bitmap, 0, 0, false);
}
