#include "platform/ext_toolkit.h"

#include <gtk/gtk.h>

void RemoveVerticalPadding(void* gtkWidget) {
    if (gtkWidget == NULL) return;
    // One provider for every control; the style context keeps its own reference.
    static GtkCssProvider* const provider = [] {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, "* { padding-top: 0; padding-bottom: 0; }", -1, NULL);
        return css;
    }();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(gtkWidget)),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}
