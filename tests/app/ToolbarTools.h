#pragma once
// Where the toolkit puts a toolbar's tools: the toolbar itself tells no tool's place.
#include <dlfcn.h>

#include <wx/gdicmn.h>
#include <wx/toolbar.h>

// The toolkit's own widget of a toolbar's tool; null when the toolkit cannot say.
inline void* ToolWidget(wxToolBar* bar, int id) {
    using NthItem = void* (*)(void*, int);
    using GetChild = void* (*)(void*);
    auto nth = reinterpret_cast<NthItem>(dlsym(RTLD_DEFAULT, "gtk_toolbar_get_nth_item"));
    auto child = reinterpret_cast<GetChild>(dlsym(RTLD_DEFAULT, "gtk_bin_get_child"));
    const int pos = bar->GetToolPos(id);
    void* item = nth && pos >= 0 ? nth(bar->GTKGetToolbar(), pos) : nullptr;
    return item && child ? child(item) : nullptr;
}

// A tool's place in its toolbar, from the toolbar's own top left corner whatever the direction
// it reads in; empty when the toolkit cannot say.
inline wxRect ToolPlace(wxToolBar* bar, int id) {
    struct Allocation {
        int x, y, width, height;
    };
    using GetAllocation = void (*)(void*, Allocation*);
    auto allocation = reinterpret_cast<GetAllocation>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
    void* tool = ToolWidget(bar, id);
    if (!tool || !allocation) return wxRect();
    Allocation a = {}, t = {};
    allocation(tool, &a);
    allocation(bar->GTKGetToolbar(), &t);
    return wxRect(a.x - t.x, a.y - t.y, a.width, a.height);
}

// That place on the screen (the toolbar's window placed left to right).
inline wxRect ToolScreenRect(wxToolBar* bar, int id) {
    const wxRect place = ToolPlace(bar, id);
    return place.IsEmpty() ? place : wxRect(bar->GetScreenPosition() + place.GetPosition(), place.GetSize());
}
