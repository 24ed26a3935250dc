// The wizard's control layout tables: one row per control, in creation order. The labels are
// placeholders that the frame replaces with texts of the current language before it is shown.
#include <wx/combobox.h>
#include <wx/defs.h>
#include <wx/gauge.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "main/u_setupFrame.h"

namespace {

const wxString kNone = wxT("N/A");
const int32_t kCentre = wxALIGN_CENTRE | wxST_NO_AUTORESIZE;
const int32_t kRight = wxALIGN_RIGHT | wxST_NO_AUTORESIZE;
const int32_t kLeft = wxST_NO_AUTORESIZE;
const int32_t kMainPanel = -1;

}  // namespace

const WindowLayout g_logoLayout[kLogoCount] = {
    {-1, wxPoint(14, 10), wxSize(364, 37), wxSUNKEN_BORDER, wxT("LOGO_SKR")},
};

const WindowLayout g_pageLayout[SetupFrame::kPageCount] = {
    {0, wxPoint(-1, -1), wxSize(-1, -1), 0, wxT("= 1 =")},
    {1, wxPoint(-1, -1), wxSize(-1, -1), 0, wxT("= 2 =")},
    {2, wxPoint(-1, -1), wxSize(-1, -1), 0, wxT("= 3 =")},
    {3, wxPoint(-1, -1), wxSize(-1, -1), 0, wxT("= 4 =")},
    {4, wxPoint(-1, -1), wxSize(-1, -1), 0, wxT("= 5 =")},
};

const ControlLayout g_buttonLayout[kButtonCount] = {
    {kMainPanel, SetupFrame::ID_BUTTON_CANCEL, wxPoint(10, 420), wxSize(110, -1), 0, kNone},
    {kMainPanel, SetupFrame::ID_BUTTON_BACK, wxPoint(140, 420), wxSize(110, -1), 0, kNone},
    {kMainPanel, SetupFrame::ID_BUTTON_NEXT, wxPoint(270, 420), wxSize(110, -1), 0, kNone},
    {2, SetupFrame::ID_BUTTON_BROWSE, wxPoint(260, 39), wxSize(85, -1), 0, kNone},
};

const ControlLayout g_textLayout[kTextCount] = {
    {0, -1, wxPoint(20, 140), wxSize(325, -1), kCentre, kNone},  // language prompt
    {1, -1, wxPoint(42, 300), wxSize(315, -1), kLeft, kNone},    // acceptance, second line
    {2, -1, wxPoint(20, 20), wxSize(325, -1), kCentre, kNone},   // folder heading
    {2, -1, wxPoint(20, 65), wxSize(130, -1), kRight, kNone},    // required space caption
    {2, -1, wxPoint(20, 80), wxSize(130, -1), kRight, kNone},    // available space caption
    {2, -1, wxPoint(155, 65), wxSize(70, -1), kRight, kNone},    // required space
    {2, -1, wxPoint(155, 80), wxSize(70, -1), kRight, kNone},    // available space
    {2, -1, wxPoint(20, 125), wxSize(325, -1), kCentre, kNone},  // start-menu group heading
    {2, -1, wxPoint(20, 170), wxSize(325, 40), kLeft, kNone},    // hint on the empty group
    {3, -1, wxPoint(20, 140), wxSize(325, -1), kCentre, kNone},  // progress heading
    {3, -1, wxPoint(22, 185), wxSize(315, -1), kLeft, kNone},    // progress line
    {4, -1, wxPoint(20, 150), wxSize(325, -1), kCentre, kNone},  // result
};

const ControlLayout g_comboLayout[kComboCount] = {
    {0, SetupFrame::ID_COMBO_LANGUAGE, wxPoint(70, 160), wxSize(225, -1), wxCB_READONLY, wxT("")},
};

const ControlLayout g_checkLayout[kCheckCount] = {
    {1, SetupFrame::ID_CHECK_TERMS, wxPoint(25, 285), wxSize(315, -1), 0, kNone},
    {2, SetupFrame::ID_CHECK_DESKTOP, wxPoint(25, 295), wxSize(315, -1), 0, kNone},
    {4, SetupFrame::ID_CHECK_INFO, wxPoint(25, 180), wxSize(315, -1), 0, kNone},
    {4, SetupFrame::ID_CHECK_START, wxPoint(25, 210), wxSize(315, -1), 0, kNone},
};

const ControlLayout g_editLayout[kEditCount] = {
    {1, SetupFrame::ID_EDIT_TERMS, wxPoint(25, 20), wxSize(315, 250),
     wxTE_MULTILINE | wxTE_READONLY, wxT("")},
    {2, SetupFrame::ID_EDIT_FOLDER, wxPoint(20, 40), wxSize(235, -1), 0, wxT("")},
    {2, SetupFrame::ID_EDIT_GROUP, wxPoint(20, 145), wxSize(325, -1), 0, wxT("")},
};

const ControlLayout g_radioLayout[kRadioCount] = {
    {2, -1, wxPoint(20, 215), wxSize(325, -1), wxRA_SPECIFY_COLS, wxT("")},
};

const ChoiceLayout g_radioChoices[kRadioCount] = {
    {2, {kNone, kNone, wxT(""), wxT(""), wxT("")}},
};

// The style field holds the gauge's initial range.
const ControlLayout g_gaugeLayout[kGaugeCount] = {
    {3, -1, wxPoint(20, 160), wxSize(325, 21), 100, wxT("")},
};
