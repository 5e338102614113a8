#pragma once
// GTK lays out a menu in its own default direction, which stays left to right (the program starts
// GTK in the C locale), though the window around it reads right to left in Arabic and Hebrew.
#include <wx/intl.h>

class wxMenu;

// The menu, its items (the side of their ticks, radio marks and submenu arrows), their labels
// and every submenu in the direction given, so submenus open towards it.
void LayOutMenuInDirection(wxMenu& menu, wxLayoutDirection direction);
