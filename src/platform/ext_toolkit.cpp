/*
 * Adjusts GTK 3 widgets passed as untyped pointers: one shared CSS provider strips vertical
 * padding, and dialog buttons found by response id are relabelled from the program's text
 * converted to UTF-8.
 */
#include "platform/ext_toolkit.h"

#include <gtk/gtk.h>

#include <cstring>

#include "platform/p_codec.h"
#include "platform/p_guard.h"

void RemoveVerticalPadding(void* gtkWidget) {
    if (gtkWidget == NULL) return;
    // One provider for every control; the style context keeps its own reference.
    static GtkCssProvider* const provider = [] {
        GtkCssProvider* css = gtk_css_provider_new();
        // A length of -1 reads the CSS as NUL-terminated, and the NULL error argument ignores any
        // parse error.
        gtk_css_provider_load_from_data(css, "* { padding-top: 0; padding-bottom: 0; }", -1, NULL);
        return css;
    }();
    // Application priority ranks this rule above the theme's, so the zero padding wins.
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(gtkWidget)),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void LabelDialogButtons(void* gtkDialog, const char* cancel, const char* accept) {
    if (gtkDialog == NULL || !GTK_IS_DIALOG(gtkDialog)) return;
    const std::pair<int, const char*> labels[] = {{GTK_RESPONSE_CANCEL, cancel},
                                                  {GTK_RESPONSE_ACCEPT, accept}};
    for (const auto& label : labels) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(gtkDialog), label.first);
        // A missing or non-button widget, or a NULL label, skips only this entry, so the other
        // button is still labelled.
        if (button == NULL || !GTK_IS_BUTTON(button) || label.second == NULL) continue;
        Native::NoThrow<bool>(false, [&] {
            gtk_button_set_label(GTK_BUTTON(button),
                                 Codec::ToUtf8(label.second, std::strlen(label.second)).c_str());
            return true;
        });
    }
}
