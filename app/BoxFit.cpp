/*
 * Fits dialogs to their text by calling GTK, GLib and Pango only through functions looked up at
 * run time among the symbols already loaded. FitBoxesToWhatTheySay adds one emission hook on the
 * widget "show" signal. From then on FitDialog runs for each widget shown, but acts only on
 * windows with the dialog hint. It widens such a window for its measured title. It then walks the
 * widget tree and marks, in each label, the byte ranges from PathStartsKeptWhole as places where
 * no line break is allowed. Each looked-up function pointer is cached in a function-local static
 * after its first use.
 */
#include "app/BoxFit.h"

#include <dlfcn.h>

#include <glib-object.h>

namespace {

// The box's frame and the title bar's close button beside the title.
constexpr int kTitleBarRoom = 96;
// Characters of a path's first name kept with its leading "/".
constexpr size_t kKeptAfterSlash = 8;

template <typename F>
F Resolve(const char* name) {
    // Searches the symbols already loaded into the process; null when none has this name, which
    // every caller checks before calling.
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

using GetType = GType (*)();
using IsA = gboolean (*)(GTypeInstance*, GType);

bool IsOfType(gpointer object, const char* typeFunction) {
    // Looked up once; the type function is looked up on each call, since callers pass different
    // names.
    static const auto isA = Resolve<IsA>("g_type_check_instance_is_a");
    const auto type = Resolve<GetType>(typeFunction);
    return object && isA && type && isA(static_cast<GTypeInstance*>(object), type());
}

// Widens a dialog whose title needs more than its contents.
void WidenForTitle(gpointer window) {
    using GetTitle = const char* (*)(gpointer);
    using CreateLayout = gpointer (*)(gpointer, const char*);
    using PixelSize = void (*)(gpointer, int*, int*);
    using PreferredWidth = void (*)(gpointer, int*, int*);
    using SetSizeRequest = void (*)(gpointer, int, int);
    using Unref = void (*)(gpointer);
    // If any of these is missing, the dialog is left unchanged.
    static const auto title = Resolve<GetTitle>("gtk_window_get_title");
    static const auto layout = Resolve<CreateLayout>("gtk_widget_create_pango_layout");
    static const auto pixelSize = Resolve<PixelSize>("pango_layout_get_pixel_size");
    static const auto preferredWidth = Resolve<PreferredWidth>("gtk_widget_get_preferred_width");
    static const auto sizeRequest = Resolve<SetSizeRequest>("gtk_widget_set_size_request");
    static const auto unref = Resolve<Unref>("g_object_unref");
    if (!title || !layout || !pixelSize || !preferredWidth || !sizeRequest || !unref) return;
    const char* text = title(window);
    if (!text || !*text) return;
    // The layout uses the window's own font, so the width is that of the title drawn in the box's
    // font, not the title bar's.
    gpointer measured = layout(window, text);
    int width = 0, height = 0;
    pixelSize(measured, &width, &height);
    unref(measured);
    int minimum = 0, natural = 0;
    preferredWidth(window, &minimum, &natural);
    // For a 200-pixel title: 200 + 50 + 96 = 346.
    const int needed = BoxWidthForTitle(width);
    // Only ever widens: a dialog already wide enough keeps its size, and -1 leaves the height to
    // the toolkit.
    if (natural < needed) sizeRequest(window, needed, -1);
}

// Pango's attribute record: what it applies to is its start and end byte.
struct PangoAttributeRange {
    // Mirrors the first three fields of Pango's attribute record, so the byte range can be set on
    // the record returned by pango_attr_allow_breaks_new.
    const void* klass;
    guint start_index;
    guint end_index;
};

// Keeps the start of each path in a label on one line.
void KeepPathStarts(gpointer label) {
    using GetText = const char* (*)(gpointer);
    using GetAttributes = gpointer (*)(gpointer);
    using NewList = gpointer (*)();
    using CopyList = gpointer (*)(gpointer);
    using UnrefList = void (*)(gpointer);
    using AllowBreaks = PangoAttributeRange* (*)(gboolean);
    using Insert = void (*)(gpointer, gpointer);
    using SetAttributes = void (*)(gpointer, gpointer);
    static const auto text = Resolve<GetText>("gtk_label_get_text");
    static const auto attributes = Resolve<GetAttributes>("gtk_label_get_attributes");
    static const auto newList = Resolve<NewList>("pango_attr_list_new");
    static const auto copyList = Resolve<CopyList>("pango_attr_list_copy");
    static const auto unrefList = Resolve<UnrefList>("pango_attr_list_unref");
    static const auto allowBreaks = Resolve<AllowBreaks>("pango_attr_allow_breaks_new");
    static const auto insert = Resolve<Insert>("pango_attr_list_insert");
    static const auto setAttributes = Resolve<SetAttributes>("gtk_label_set_attributes");
    if (!text || !attributes || !newList || !copyList || !unrefList || !allowBreaks || !insert || !setAttributes) return;
    const char* shown = text(label);
    if (!shown) return;
    const auto ranges = PathStartsKeptWhole(shown);
    if (ranges.empty()) return;
    gpointer had = attributes(label);
    // Starts from a copy of the label's own attributes, so styling it already had stays beside the
    // new ranges.
    gpointer list = had ? copyList(had) : newList();
    for (const auto& [start, end] : ranges) {
        PangoAttributeRange* keep = allowBreaks(FALSE);
        keep->start_index = static_cast<guint>(start);
        keep->end_index = static_cast<guint>(end);
        // The list takes ownership of each attribute inserted, so none is freed here.
        insert(list, keep);
    }
    setAttributes(label, list);
    // The label holds its own reference to the list, so this one is dropped.
    unrefList(list);
}

void KeepPathStartsIn(gpointer widget) {
    using Children = GList* (*)(gpointer);
    static const auto children = Resolve<Children>("gtk_container_get_children");
    // A label is handled first; containers are then searched recursively, so labels nested in a
    // dialog's boxes are reached too.
    if (IsOfType(widget, "gtk_label_get_type")) KeepPathStarts(widget);
    if (!children || !IsOfType(widget, "gtk_container_get_type")) return;
    GList* all = children(widget);
    for (GList* c = all; c; c = c->next) KeepPathStartsIn(c->data);
    // Frees only the list that gtk_container_get_children returned, not the children in it.
    g_list_free(all);
}

constexpr int kDialogHint = 1;  // GDK_WINDOW_TYPE_HINT_DIALOG

// Before a dialog is shown.
gboolean FitDialog(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    using ObjectOf = gpointer (*)(const GValue*);
    using GetTypeHint = int (*)(gpointer);
    static const auto objectOf = Resolve<ObjectOf>("g_value_get_object");
    static const auto typeHint = Resolve<GetTypeHint>("gtk_window_get_type_hint");
    // values[0] is the instance the signal is emitted on; without it there is nothing to fit.
    if (count < 1 || !objectOf || !typeHint) return TRUE;
    gpointer widget = objectOf(&values[0]);
    // Main windows and other non-dialog windows pass untouched.
    if (!IsOfType(widget, "gtk_window_get_type") || typeHint(widget) != kDialogHint) return TRUE;
    WidenForTitle(widget);
    KeepPathStartsIn(widget);
    return TRUE;  // stays for the next dialog
}

bool StartsAPath(const std::string& s, size_t slash) {
    // A slash that is last, or is followed by another slash or a space, begins no path.
    if (slash + 1 >= s.size() || s[slash + 1] == '/' || s[slash + 1] == ' ') return false;
    if (slash == 0) return true;
    const char before = s[slash - 1];
    if (before == ' ' || before == '(' || before == '"' || before == '\'' || before == '\n') return true;
    // Right after a directional isolate (U+2066 to U+2069: E2 81 A6 to A9).
    return slash >= 3 && static_cast<unsigned char>(s[slash - 3]) == 0xE2 &&
           static_cast<unsigned char>(s[slash - 2]) == 0x81 && static_cast<unsigned char>(s[slash - 1]) >= 0xA6 &&
           static_cast<unsigned char>(s[slash - 1]) <= 0xA9;
}

}  // namespace

int BoxWidthForTitle(int titleWidth) { return titleWidth + titleWidth / 4 + kTitleBarRoom; }

std::vector<std::pair<size_t, size_t>> PathStartsKeptWhole(const std::string& utf8) {
    std::vector<std::pair<size_t, size_t>> ranges;
    // For "Saved to /home/x", only the slash at byte 9 qualifies; the one after "home" follows a
    // letter. Its range is (9,14): "/home", stopped by the next slash.
    for (size_t slash = utf8.find('/'); slash != std::string::npos; slash = utf8.find('/', slash + 1)) {
        if (!StartsAPath(utf8, slash)) continue;
        // Up to kKeptAfterSlash characters of its first name (UTF-8 continuation bytes go with
        // their character).
        size_t end = slash + 1, kept = 0;
        while (end < utf8.size() && kept < kKeptAfterSlash && utf8[end] != '/' && utf8[end] != ' ' &&
               utf8[end] != '\n') {
            ++end;
            while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
            ++kept;
        }
        ranges.emplace_back(slash, end);
    }
    return ranges;
}

void FitBoxesToWhatTheySay() {
    // Set only after the hook is added, so a call made before GTK's symbols are loaded can be
    // repeated later.
    static bool installed = false;
    if (installed) return;
    // Resolved where the toolkit loaded them, as the program's other calls into GTK are.
    using Lookup = guint (*)(const char*, GType);
    using AddHook = gulong (*)(guint, GQuark, GSignalEmissionHook, gpointer, GDestroyNotify);
    static const auto widgetType = Resolve<GetType>("gtk_widget_get_type");
    static const auto lookup = Resolve<Lookup>("g_signal_lookup");
    static const auto addHook = Resolve<AddHook>("g_signal_add_emission_hook");
    if (!widgetType || !lookup || !addHook) return;
    // Looked up on the base widget type, so the hook sees every widget's show; FitDialog does the
    // filtering.
    const guint show = lookup("show", widgetType());
    if (show == 0) return;
    addHook(show, 0, FitDialog, nullptr, nullptr);
    installed = true;
}
