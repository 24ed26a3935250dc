// A panel that paints one picture from the program's bitmap resources in its top-left corner;
// the wizard's logo strip. A missing resource (or an empty name) leaves the panel without a
// picture; the panel itself never fails.
#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

class ImagePanel : public wxPanel {
public:
    // Creates the panel with the window name "panel" and loads the bitmap resource bitmapName
    // (none when empty).
    ImagePanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
               const wxString& bitmapName);
    ~ImagePanel() override = default;

    // Draws the picture at (0, 0) without mask; the rest keeps the panel's background.
    void OnPaint(wxPaintEvent& event);

    const wxBitmap& GetBitmap() const { return m_bitmap; }

private:
    wxBitmap m_bitmap;

    wxDECLARE_EVENT_TABLE();
};
