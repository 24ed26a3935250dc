// Controls of the wizard as GTK 3 draws them: the theme reserves more room around some controls
// than the wizard's layout, drawn for Windows, gives them.
#pragma once

// Takes the theme's padding above and below the control whose GTK widget is gtkWidget, so that
// a check box fitted to a row of the layout draws its indicator whole (GTK warns on standard
// error when a check box is lower than its indicator and padding). NULL does nothing.
void RemoveVerticalPadding(void* gtkWidget);

// Labels the Cancel and the accepting button of the GTK dialog whose widget is gtkDialog (a file
// chooser's) with cancel and accept, the program's text: the language the user chose, not the
// system's. NULL, or a dialog without such a button, leaves it as it is.
void LabelDialogButtons(void* gtkDialog, const char* cancel, const char* accept);
