/*
 * Sets the GTK text direction of a wxWidgets menu, of each item's widget and label and,
 * recursively, of each submenu. The two GTK functions are looked up at run time with dlsym rather
 * than called directly.
 */
#include "playback/MenuDirection.h"

#include <dlfcn.h>

#include <wx/menu.h>

void LayOutMenuInDirection(wxMenu& menu, wxLayoutDirection direction) {
    using SetDirection = void (*)(GtkWidget*, int);
    using BinChild = GtkWidget* (*)(GtkWidget*);
    // Function-local statics, so each lookup happens once per process; a null result makes every
    // later call return without doing anything.
    static const auto setDirection = reinterpret_cast<SetDirection>(dlsym(RTLD_DEFAULT, "gtk_widget_set_direction"));
    static const auto binChild = reinterpret_cast<BinChild>(dlsym(RTLD_DEFAULT, "gtk_bin_get_child"));
    if (!setDirection || !binChild || !menu.m_menu || direction == wxLayout_Default) return;
    const int gtkDirection = direction == wxLayout_RightToLeft ? 2 : 1;  // GtkTextDirection
    setDirection(menu.m_menu, gtkDirection);
    for (wxMenuItem* item : menu.GetMenuItems()) {
        if (GtkWidget* widget = item->GetMenuItem()) {
            setDirection(widget, gtkDirection);
            if (GtkWidget* label = binChild(widget)) setDirection(label, gtkDirection);
        }
        // Submenus get the same direction, so they open towards it too.
        if (wxMenu* submenu = item->GetSubMenu()) LayOutMenuInDirection(*submenu, direction);
    }
}
