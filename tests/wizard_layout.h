// The wizard's control layout as the window's design draws it, read from tests/data's
// wizard_layout.txt (written apart from the program's own tables), and the checks that hold a
// built control to its row: the wizard's tests compare with the design, not with the code that
// built the window.
#pragma once

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/control.h>
#include <wx/defs.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "main/u_imagePanel.h"
#include "main/u_setupLanguage.h"
#include "main/u_wxBridge.h"

// One control of the design: kind logo, page, button, text, combo, check, edit, radio or gauge.
struct LayoutRow {
    static const int kMainPanel = -1;
    static const int kNotebook = -2;

    std::string kind;
    int row = 0;     // the control's index among those of its kind
    int parent = 0;  // the page 0 to 4, kMainPanel or kNotebook
    int id = -1;     // -1: any id; a page's tab image index
    wxPoint pos;
    wxSize size;     // -1: the toolkit's natural size
    long style = 0;  // in the gauge row its range
    bool bold = false;
    std::string label;  // placeholder or initial value; the logo's picture, a page's tab label
    int message = -1;   // the message-table text that replaces the label; -1 none
};

// One choice of a radio box.
struct LayoutChoice {
    int radio = 0;
    int index = 0;
    std::string label;
    int message = -1;
};

struct WizardLayout {
    std::vector<LayoutRow> rows;
    std::vector<LayoutChoice> choices;

    std::vector<LayoutRow> Rows(const std::string& kind) const {
        std::vector<LayoutRow> found;
        for (const LayoutRow& row : rows)
            if (row.kind == kind) found.push_back(row);
        return found;
    }
    std::vector<LayoutChoice> Choices(int radio) const {
        std::vector<LayoutChoice> found;
        for (const LayoutChoice& choice : choices)
            if (choice.radio == radio) found.push_back(choice);
        return found;
    }
};

namespace wizard_layout {

inline std::string Utf8Of(const wxString& text) {
    return std::string(text.utf8_str());
}

// A whole decimal number, or the word none standing for -1.
inline bool ParseNumber(const std::string& text, int* value, const char* none = nullptr) {
    if (none != nullptr && text == none) {
        *value = -1;
        return true;
    }
    std::istringstream in(text);
    return static_cast<bool>(in >> *value) && in.peek() == std::char_traits<char>::eof();
}

// Style bits by the names the design uses, joined by |; a number stands for itself.
inline bool ParseStyle(const std::string& text, long* style) {
    static const std::map<std::string, long> kBits = {
        {"wxSUNKEN_BORDER", wxSUNKEN_BORDER}, {"wxALIGN_CENTRE", wxALIGN_CENTRE},
        {"wxALIGN_RIGHT", wxALIGN_RIGHT},     {"wxST_NO_AUTORESIZE", wxST_NO_AUTORESIZE},
        {"wxCB_READONLY", wxCB_READONLY},     {"wxTE_MULTILINE", wxTE_MULTILINE},
        {"wxTE_READONLY", wxTE_READONLY},     {"wxRA_SPECIFY_COLS", wxRA_SPECIFY_COLS},
    };
    *style = 0;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, '|')) {
        const auto bit = kBits.find(part);
        int number = 0;
        if (bit != kBits.end())
            *style |= bit->second;
        else if (ParseNumber(part, &number) && number >= 0)
            *style |= number;
        else
            return false;
    }
    return !text.empty();
}

inline bool ParseParent(const std::string& text, int* parent) {
    if (text == "main")
        *parent = LayoutRow::kMainPanel;
    else if (text == "notebook")
        *parent = LayoutRow::kNotebook;
    else
        return ParseNumber(text, parent) && *parent >= 0 && *parent < 5;
    return true;
}

// The columns after the kind: row parent id x y width height style font label message.
inline bool ParseRow(std::istringstream& in, LayoutRow* row) {
    std::string parent, id, x, y, width, height, style, font, message;
    in >> row->row >> parent >> id >> x >> y >> width >> height >> style >> font >>
        std::quoted(row->label) >> message;
    row->bold = font == "bold";
    return !in.fail() && ParseParent(parent, &row->parent) && ParseNumber(id, &row->id) &&
           ParseNumber(x, &row->pos.x) && ParseNumber(y, &row->pos.y) &&
           ParseNumber(width, &row->size.x, "default") &&
           ParseNumber(height, &row->size.y, "default") && ParseStyle(style, &row->style) &&
           (row->bold || font == "normal") && ParseNumber(message, &row->message, "-");
}

// The columns after the kind: radio index label message.
inline bool ParseChoice(std::istringstream& in, LayoutChoice* choice) {
    std::string message;
    in >> choice->radio >> choice->index >> std::quoted(choice->label) >> message;
    return !in.fail() && ParseNumber(message, &choice->message, "-");
}

}  // namespace wizard_layout

// The design read from path; a line that cannot be read fails the running test and is left out.
inline WizardLayout ReadWizardLayout(const std::string& path) {
    static const std::set<std::string> kKinds = {"logo",  "page", "button", "text", "combo",
                                                 "check", "edit", "radio",  "gauge"};
    WizardLayout layout;
    std::ifstream file(path);
    EXPECT_TRUE(file.is_open()) << path;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        std::istringstream in(line);
        std::string kind, rest;
        if (!(in >> kind) || kind[0] == '#') continue;
        bool read = false;
        // Rows and choices are numbered from 0 in the order they come.
        if (kind == "choice") {
            LayoutChoice choice;
            read = wizard_layout::ParseChoice(in, &choice) && !(in >> rest) &&
                   choice.index == static_cast<int>(layout.Choices(choice.radio).size());
            if (read) layout.choices.push_back(choice);
        } else {
            LayoutRow row;
            row.kind = kind;
            read = kKinds.count(kind) == 1 && wizard_layout::ParseRow(in, &row) && !(in >> rest) &&
                   row.row == static_cast<int>(layout.Rows(kind).size());
            if (read) layout.rows.push_back(row);
        }
        EXPECT_TRUE(read) << path << ":" << number << ": " << line;
    }
    return layout;
}

namespace wizard_layout {

// Whether text is the message in the language, each of its placeholders standing for any text.
inline bool ShowsMessage(const wxString& text, int message, uint32_t language) {
    const std::string pattern = Utf8Of(ToWxString(g_texts[message][language]));
    std::string expression;
    for (size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] == '%') {
            expression += ".*";
            at = pattern.find_first_of("diouxXsc", at + 1);
            if (at == std::string::npos) break;
        } else {
            if (std::strchr("\\^$.|?*+()[]{}", pattern[at]) != nullptr) expression += '\\';
            expression += pattern[at];
        }
    }
    return std::regex_match(Utf8Of(text), std::regex(expression));
}

inline bool SamePicture(const wxBitmap& a, const wxBitmap& b) {
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return false;
    const wxImage x = a.ConvertToImage(), y = b.ConvertToImage();
    return std::memcmp(x.GetData(), y.GetData(), 3 * x.GetWidth() * x.GetHeight()) == 0;
}

// What a kind of control shows of its row beyond place, size, style bits, font and label.
inline void ExpectKindOfControl(const LayoutRow& row, wxWindow* control,
                                const WizardLayout& layout) {
    if (row.kind == "logo") {
        const wxBitmap shown = static_cast<ImagePanel*>(control)->GetBitmap();
        EXPECT_TRUE(SamePicture(LoadResourceBitmap(row.label.c_str()), shown))
            << "the picture " << row.label;
    } else if (row.kind == "combo") {
        EXPECT_EQ(!(row.style & wxCB_READONLY), static_cast<wxComboBox*>(control)->IsEditable())
            << "typing";
    } else if (row.kind == "edit") {
        const wxTextCtrl* edit = static_cast<wxTextCtrl*>(control);
        EXPECT_EQ((row.style & wxTE_MULTILINE) != 0, edit->IsMultiLine());
        EXPECT_EQ(!(row.style & wxTE_READONLY), edit->IsEditable());
    } else if (row.kind == "check") {
        EXPECT_FALSE(static_cast<wxCheckBox*>(control)->Is3State());
    } else if (row.kind == "gauge") {
        EXPECT_EQ(row.style, static_cast<wxGauge*>(control)->GetRange())
            << "the style field is the range";
    } else if (row.kind == "radio") {
        const wxRadioBox* radio = static_cast<wxRadioBox*>(control);
        const std::vector<LayoutChoice> choices = layout.Choices(row.row);
        ASSERT_EQ(choices.size(), radio->GetCount());
        EXPECT_EQ(1u, radio->GetColumnCount()) << "one column: the choices one below the other";
        for (const LayoutChoice& choice : choices) {
            const wxString shown = radio->GetString(choice.index);
            EXPECT_TRUE(ShowsMessage(shown, choice.message, 0))
                << "choice " << choice.index << ": " << Utf8Of(shown);
        }
    }
}

}  // namespace wizard_layout

// The control built from row, on parent, stands where the design puts it, with its id, style
// bits, font and the English text of its message. Where the design says default, a control
// has its natural height; GTK's text fields and check boxes are taller than the design was
// drawn for, so one of default height may be cut to end where the next control below begins.
// The toolkit writes a check box's default state bit (two states) into its style.
inline void ExpectLaidOut(const LayoutRow& row, wxWindow* control, wxWindow* parent,
                          const WizardLayout& layout) {
    using wizard_layout::Utf8Of;
    SCOPED_TRACE(row.kind + " " + std::to_string(row.row));
    EXPECT_EQ(parent, control->GetParent());
    if (row.id == -1) {
        EXPECT_LT(control->GetId(), 0) << "an id of the toolkit's own";
    } else {
        EXPECT_EQ(row.id, control->GetId());
    }
    const wxRect rect = control->GetRect();
    EXPECT_EQ(row.pos, rect.GetPosition()) << "at " << rect.x << ", " << rect.y;
    EXPECT_EQ(row.size.x, rect.width);
    const int natural = control->GetBestSize().y;
    if (row.size.y != -1) {
        EXPECT_EQ(row.size.y, rect.height);
    } else if (row.kind == "edit" || row.kind == "check") {
        EXPECT_LE(rect.height, natural);
    } else {
        EXPECT_EQ(natural, rect.height) << "the natural height";
    }

    long style = row.style;
    if (row.kind == "check") style |= wxCHK_2STATE;
    if (row.kind == "gauge") style = wxGA_HORIZONTAL;
    EXPECT_EQ(style, control->GetWindowStyleFlag())
        << std::hex << "style bits 0x" << control->GetWindowStyleFlag() << ", drawn 0x" << style;
    EXPECT_EQ(row.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL, control->GetFont().GetWeight());
    if (row.message != -1) {
        const wxString label = wxControl::RemoveMnemonics(control->GetLabel());
        EXPECT_TRUE(wizard_layout::ShowsMessage(label, row.message, 0)) << Utf8Of(label);
    }
    wizard_layout::ExpectKindOfControl(row, control, layout);
}
