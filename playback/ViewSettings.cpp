/*
 * Reads the view part of a recording's xml file into a ViewSettings value, then pushes that value
 * to a ViewSettingsTarget. ReadViewSettings reads the bytes. ParseViewSettings decodes them,
 * refuses oversized or too deeply nested text, and keeps only the elements IsReadElement names. It
 * then parses with TinyXML and fills a fresh ViewSettings through ReadChannels, ReadLayout and
 * ReadPositions. ApplyViewSettings sends channels, then the custom layout, then panes, and sets
 * the pane count last. An absent or unreadable attribute leaves its default, and out-of-range
 * values or elements are dropped.
 */
#include "playback/ViewSettings.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <tinyxml.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/settings.h>

#include "playback/RecordingText.h"
#include "playback/XmlBounds.h"
#include "playback/XmlScan.h"
#include "renderer/LensLibrary.h"
#include "renderer/ViewTransform.h"

namespace {

// The parser allocates for the whole file and recurses once per nesting level, so an oversized
// or deeply nested file is refused before it is parsed.
constexpr size_t kMaxXmlBytes = 64u * 1024 * 1024;
// More Item elements than this drop the whole custom layout, not just the extra cells.
constexpr int kMaxCustomLayoutCells = 16;
// A FontSize above this, or below 1, keeps the normal font's size.
constexpr int kMaxFontPoints = 512;
// Appended after decoding and again after pruning, because the pruned text is a new string without
// it.
constexpr size_t kUtf8Padding = 8;

// A missing attribute gives null, which ParseIntAttribute refuses without writing, so a value
// preset by the caller survives as its default.
bool IntAttribute(const TiXmlElement* element, const char* name, int* value) {
    return ParseIntAttribute(element->Attribute(name), value);
}

bool FloatAttribute(const TiXmlElement* element, const char* name, float* value) {
    return ParseFloatAttribute(element->Attribute(name), value);
}

// Optional attributes: each one present and readable replaces its default.
void ReadInts(const TiXmlElement* element, std::initializer_list<std::pair<const char*, int*>> attributes) {
    for (const auto& attribute : attributes) IntAttribute(element, attribute.first, attribute.second);
}

// Unset both when the attribute is absent and when it is not a readable int.
std::optional<int> OptionalInt(const TiXmlElement* element, const char* name) {
    int value;
    if (IntAttribute(element, name, &value)) return value;
    return std::nullopt;
}

OsdSettings ReadOsd(const TiXmlElement* osd) {
    OsdSettings s;
    s.name = OptionalInt(osd, "Name");
    s.time = OptionalInt(osd, "Time");
    s.timezone = OptionalInt(osd, "Timezone");
    s.date = OptionalInt(osd, "Date");
    s.position = OptionalInt(osd, "Position");
    if (const char* colour = osd->Attribute("Color")) s.colour = colour;
    s.fontFamily = OptionalInt(osd, "FontFamily");
    s.fontSize = OptionalInt(osd, "FontSize");
    s.fontStyle = OptionalInt(osd, "FontStyle");
    s.fontWeight = OptionalInt(osd, "FontWeight");
    if (const char* face = osd->Attribute("FontFace")) s.fontFace = face;
    return s;
}

// Channel elements without a readable Number in 0..31 are skipped. Deblock is read only for
// numbers below 16, the range ApplyViewSettings passes on.
void ReadChannels(const TiXmlElement* channels, ViewSettings* s) {
    s->hasChannels = true;
    int value;
    if (IntAttribute(channels, "ShowSunkenBorder", &value)) s->sunkenBorders = value != 0;
    // A ratio outside 0..3 leaves panelSizeRatio unset, so ApplyViewSettings does not touch the
    // panel's ratio.
    if (IntAttribute(channels, "PanelSizeRatio", &value) && value >= 0 && value <= 3) s->panelSizeRatio = value;
    // Preset so that a Channels element without DeblockingMode yields 2. One with
    // DeblockingMode="5" yields unset instead, and the mode is then not applied.
    s->deblockingMode = 2;
    if (IntAttribute(channels, "DeblockingMode", &value))
        s->deblockingMode = value >= 0 && value <= 2 ? std::optional<int>(value) : std::nullopt;
    for (const TiXmlElement* element = channels->FirstChildElement("Channel"); element;
         element = element->NextSiblingElement("Channel")) {
        ChannelViewSettings c;
        if (!IntAttribute(element, "Number", &c.number) || c.number < 0 || c.number > 31) continue;
        if (c.number < 16) c.deblock = OptionalInt(element, "Deblock");
        if (const TiXmlElement* osd = element->FirstChildElement("OSD")) c.osd = ReadOsd(osd);
        if (const char* mode = element->Attribute("Mode")) c.mode = mode;
        // Missing lens attributes stay 0, and all are read whatever the mode.
        ReadInts(element, {{"Lens", &c.lens}, {"Position", &c.position}, {"Scroll", &c.scroll},
                           {"X", &c.x}, {"Y", &c.y}, {"R", &c.radius}});
        s->channels.push_back(std::move(c));
    }
}

// "Rows" counts the grid units across and "Cols" the units down.
void ReadLayout(const TiXmlElement* element, ViewSettings* s) {
    // Any unreadable or out-of-grid Item discards the whole layout (return, not continue). With
    // Rows=4, an Item of X=2 and Width=3 ends at 5 > 4, so no layout is stored. The sums are taken
    // in int64 so values near INT_MAX cannot wrap.
    int across, down;
    if (!IntAttribute(element, "Rows", &across) || !IntAttribute(element, "Cols", &down) || across <= 0 ||
        down <= 0)
        return;
    std::vector<LayoutCell> cells;
    for (const TiXmlElement* item = element->FirstChildElement("Item"); item;
         item = item->NextSiblingElement("Item")) {
        LayoutCell c;
        bool read = IntAttribute(item, "X", &c.x) && IntAttribute(item, "Y", &c.y) &&
                    IntAttribute(item, "Width", &c.width) && IntAttribute(item, "Height", &c.height);
        // A cell reaching past the grid would put its pane outside the panel.
        if (!read || c.x < 0 || c.y < 0 || c.width < 0 || c.height < 0 || int64_t{c.x} + c.width > across ||
            int64_t{c.y} + c.height > down)
            return;
        // Reached at the seventeenth Item: the layout is dropped, leaving customLayout unset.
        if (static_cast<int>(cells.size()) == kMaxCustomLayoutCells) return;
        cells.push_back(c);
    }
    // A Layout with no Item leaves any earlier custom layout of the target as it was.
    if (cells.empty()) return;
    Layout layout;
    layout.SetCells(cells, across, down);
    int value;
    if (IntAttribute(element, "PanelSize", &value) && value >= 0 && value <= 3) layout.m_panelSize = value;
    // Unlike PanelSize, SunkenBorders is stored without a range check.
    if (IntAttribute(element, "SunkenBorders", &value)) layout.m_sunkenBorders = value;
    s->customLayout = layout;
}

// Each Position needs both Number and Channel in 0..15, or it is skipped. A DigPTZ child sets
// hasPtz, and its missing attributes stay 0.
void ReadPositions(const TiXmlElement* view, ViewSettings* s) {
    for (const TiXmlElement* element = view->FirstChildElement("Position"); element;
         element = element->NextSiblingElement("Position")) {
        PaneViewSettings p;
        if (!IntAttribute(element, "Number", &p.pane) || !IntAttribute(element, "Channel", &p.channel)) continue;
        if (p.pane < 0 || p.pane >= 16 || p.channel < 0 || p.channel >= 16) continue;
        if (const TiXmlElement* ptz = element->FirstChildElement("DigPTZ")) {
            p.hasPtz = true;
            ReadInts(ptz, {{"Left", &p.left}, {"Top", &p.top}, {"Width", &p.width}, {"Height", &p.height},
                           {"SubMode", &p.subMode}});
            FloatAttribute(ptz, "Pan", &p.pan);
            FloatAttribute(ptz, "Tilt", &p.tilt);
            FloatAttribute(ptz, "Zoom", &p.zoom);
        }
        s->panes.push_back(p);
    }
}

wxString FileText(const std::string& bytes) { return DecodeRecordingBytes(bytes.data(), bytes.size()); }

// Starts from the toolkit's normal font, and each OSD attribute within range replaces one property
// of it.
wxFont MakeFont(const OsdSettings& osd) {
    wxFont base = *wxNORMAL_FONT;
    int points = base.GetPointSize();
    if (osd.fontSize && *osd.fontSize >= 1 && *osd.fontSize <= kMaxFontPoints) points = *osd.fontSize;
    wxFontInfo info(points);
    // The file stores the toolkit's classic codes; anything else keeps the default.
    if (osd.fontFamily && *osd.fontFamily >= wxFONTFAMILY_DEFAULT && *osd.fontFamily <= wxFONTFAMILY_TELETYPE)
        info.Family(static_cast<wxFontFamily>(*osd.fontFamily));
    // Only the italic and slant codes change the style; any other value stays upright.
    if (osd.fontStyle && *osd.fontStyle == wxFONTSTYLE_ITALIC) info.Italic();
    if (osd.fontStyle && *osd.fontStyle == wxFONTSTYLE_SLANT) info.Slant();
    // The legacy weight codes are converted before use, other values in the thin..max range are
    // used as they are, and anything else keeps the default weight.
    if (osd.fontWeight) {
        int weight = *osd.fontWeight;
        if (weight == wxNORMAL || weight == wxLIGHT || weight == wxBOLD)
            info.Weight(wxFont::ConvertFromLegacyWeightIfNecessary(weight));
        else if (weight >= wxFONTWEIGHT_THIN && weight <= wxFONTWEIGHT_MAX)
            info.Weight(weight);
    }
    // FontFace is held as file bytes and decoded like the rest of the recording's text.
    if (!osd.fontFace.empty()) info.FaceName(FileText(osd.fontFace));
    return wxFont(info);
}

// A lens mode is used only when its library is available. An empty, unknown or unavailable mode
// falls back to digital PTZ, and a null holder changes nothing.
void UseLensSetting(const ChannelViewSettings& c, TransformHolder* holder) {
    if (!holder) return;
    if (ImmerVisionAvailable && c.mode == "ImmerVision")
        holder->UseImmerVision(c.lens, c.position, c.scroll);
    else if (Sentry360Available && c.mode == "Sentry360")
        holder->UseSentry360(c.x, c.y, c.radius);
    else if (VivotekAvailable && c.mode == "Vivotek")
        holder->UseVivotek(c.position, c.scroll);
    else
        holder->UseDigitalPtz();
}

}  // namespace

// The magnitude is built in int64 and the loop stops once it passes INT_MAX + 1, so a long digit
// string cannot overflow. INT_MAX + 1 is let through for "-2147483648", while "2147483648" fails
// at the later check. Characters after the digits are ignored: "12px" gives 12, and "-" alone
// gives false.
bool ParseIntAttribute(const char* text, int* value) {
    if (!text) return false;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') ++text;
    int64_t magnitude = 0;
    const char* digits = text;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > int64_t{INT_MAX} + 1) return false;
    }
    if (text == digits) return false;
    int64_t result = negative ? -magnitude : magnitude;
    if (result > INT_MAX) return false;
    *value = static_cast<int>(result);
    return true;
}

bool ParseFloatAttribute(const char* text, float* value) {
    if (!text) return false;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    // from_chars accepts a minus but no leading plus, so the plus is stepped over here.
    if (*text == '+') ++text;
    double number = 0;
    // from_chars ignores the C locale, whose decimal separator may be a comma.
    auto result = std::from_chars(text, text + std::strlen(text), number);
    // NaN and infinities fail isfinite, and magnitudes above 3.4e38 are refused so the float cast
    // cannot overflow. Characters after the number are ignored.
    if (result.ec != std::errc() || !std::isfinite(number) || std::fabs(number) > 3.4e38) return false;
    *value = static_cast<float>(number);
    return true;
}

namespace {

// The elements read below, by their path from the root (whatever its name).
bool IsReadElement(const std::vector<std::string_view>& path) {
    // Paths below the root, which is left out because its name is not checked.
    static const std::vector<std::vector<std::string_view>> kRead = {
        {"Channels"}, {"Channels", "Channel"}, {"Channels", "Channel", "OSD"},
        {"View"},     {"View", "Layout"},      {"View", "Layout", "Item"},
        {"View", "Position"}, {"View", "Position", "DigPTZ"},
    };
    // The root itself is always kept.
    if (path.size() == 1) return true;
    // path[0] is the root, so matching starts one further: {root, "View", "Layout"} matches
    // {"View", "Layout"}.
    for (const auto& read : kRead)
        if (read.size() + 1 == path.size() && std::equal(read.begin(), read.end(), path.begin() + 1)) return true;
    return false;
}

}  // namespace

// problem is pointed at a local when null, so every step below can write it. The size is checked
// before the text is copied.
bool ParseViewSettings(const char* data, size_t size, ViewSettings* settings, XmlFileProblem* problem) {
    XmlFileProblem ignored;
    if (!problem) problem = &ignored;
    *problem = XmlFileProblem::kNone;
    if (!data) return false;
    if (size > kMaxXmlBytes) {
        *problem = XmlFileProblem::kTooLarge;
        return false;
    }
    std::string text(data, size);
    *problem = DecodeXmlFileBytes(&text);
    // A blank text fails with kNone: there is nothing to read, but no fault to report.
    if (*problem != XmlFileProblem::kNone || IsBlankXmlText(text)) return false;
    if (!XmlWithinParserBounds(text.data(), text.data() + text.size())) {
        *problem = XmlFileProblem::kTooDeep;
        return false;
    }
    // Stepping over a UTF-8 sequence cut off by the end, the parser jumps up to three bytes past
    // the terminator: the padding keeps those reads inside the buffer and on NULs.
    text.append(kUtf8Padding, '\0');
    // The tree is built of what is read below only: a file's transaction part, or masses of
    // other elements, would otherwise cost tens of times the file's size.
    std::string kept;
    // Pruning needs well-formed markup, so its failure is reported as not well-formed.
    if (!KeepXmlElements(text, IsReadElement, &kept)) {
        *problem = XmlFileProblem::kNotWellFormed;
        return false;
    }
    text = std::move(kept);
    text.append(kUtf8Padding, '\0');
    TiXmlDocument doc;
    doc.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    // A text of comments and declarations alone is no error to the parser, but it has no
    // element to read at all (a document type never closed, say): it is not xml.
    if (doc.Error() || !doc.RootElement()) {
        *problem = XmlFileProblem::kNotWellFormed;
        return false;
    }
    // Filled in a local and moved out only on success, so any failure above leaves *settings as it
    // was.
    ViewSettings read;
    if (const TiXmlElement* root = doc.RootElement()) {
        // Only the first Channels, the first View and that View's first Layout are read.
        if (const TiXmlElement* channels = root->FirstChildElement("Channels")) ReadChannels(channels, &read);
        if (const TiXmlElement* view = root->FirstChildElement("View")) {
            if (const TiXmlElement* layout = view->FirstChildElement("Layout")) ReadLayout(layout, &read);
            ReadPositions(view, &read);
        }
    }
    *settings = std::move(read);
    return true;
}

// The byte cap matches ParseViewSettings' own, so an oversized file is refused without being read.
bool ReadViewSettings(const std::string& path, ViewSettings* settings, XmlFileProblem* problem) {
    XmlFileProblem ignored;
    if (!problem) problem = &ignored;
    std::string bytes;
    *problem = ReadXmlFileBytes(path, kMaxXmlBytes, &bytes);
    if (*problem != XmlFileProblem::kNone) return false;
    return ParseViewSettings(bytes.data(), bytes.size(), settings, problem);
}

// A flag is on only for the value 1; any other present value turns it off, and an absent one keeps
// the default. Timezone drives both the timezone and GMT time. An unknown colour name keeps the
// default colour. The font is replaced whenever MakeFont gives a valid one, even for an OSD
// without font attributes.
OverlayStyle BuildOverlayStyle(const OsdSettings& osd) {
    OverlayStyle style = GetDefaultOverlayStyle();
    if (osd.name) style.showName = *osd.name == 1;
    if (osd.time) style.SetShowLocalTime(*osd.time == 1);
    if (osd.timezone) {
        style.SetShowTimezone(*osd.timezone == 1);
        style.SetShowGmtTime(*osd.timezone == 1);
    }
    if (osd.date) style.SetShowDate(*osd.date == 1);
    if (osd.position) style.position = *osd.position;
    if (osd.colour && wxTheColourDatabase) {
        wxColour colour = wxTheColourDatabase->Find(FileText(*osd.colour));
        if (colour.IsOk()) style.colour = colour;
    }
    wxFont font = MakeFont(osd);
    if (font.IsOk()) style.font = font;
    return style;
}

// Sunken borders are always set. The deblocking mode is set only when a Channels element was read.
void ApplyViewSettings(const ViewSettings& s, ViewSettingsTarget& target, bool* setOverlayStyle) {
    if (setOverlayStyle) *setOverlayStyle = false;
    target.SetSunkenBorders(s.sunkenBorders);
    if (s.panelSizeRatio) target.SetPanelSizeRatio(*s.panelSizeRatio);
    if (s.hasChannels && s.deblockingMode) target.SetDeblockingMode(*s.deblockingMode);
    for (const ChannelViewSettings& c : s.channels) {
        if (c.deblock && c.number < 16) target.SetChannelDeblock(c.number, *c.deblock != 0);
        if (c.osd) {
            // Reported even for a channel of 16..31, whose style is not set.
            if (setOverlayStyle) *setOverlayStyle = true;
            if (c.number < 16) target.SetOverlayStyle(c.number, *c.osd);
        }
        // Called for every channel, so one without a mode is switched to digital PTZ.
        UseLensSetting(c, target.GetChannelTransform(c.number));
    }
    // Applied before the panes so that HasCustomLayout below sees it.
    if (s.customLayout) target.SetCustomLayout(*s.customLayout);
    int panes = 1;
    for (const PaneViewSettings& p : s.panes) {
        target.SetPaneChannel(p.pane, p.channel);
        // The count follows the highest pane index, not the number of panes: panes 0 and 5 give 6,
        // then NearestPaneCount(6).
        panes = std::max(panes, p.pane + 1);
        if (!p.hasPtz) continue;
        target.SetPaneViewMode(p.pane, p.subMode);
        target.SetPanePtz(p.pane, true);
        // A rectangle needs a positive width and height, and its left and top are clamped to 0;
        // otherwise pan, tilt and zoom are used, defaulting to 0.
        if (p.width > 0 && p.height > 0)
            target.SetPaneViewRect(p.pane, std::max(p.left, 0), std::max(p.top, 0), p.width, p.height);
        else
            target.SetPanePosition(p.pane, p.pan, p.tilt, p.zoom);
    }
    // A custom layout the target already held also suppresses the count.
    if (!target.HasCustomLayout()) target.SetPaneCount(NearestPaneCount(panes));
}

bool LoadViewSettings(const std::string& path, ViewSettingsTarget& target, bool* setOverlayStyle) {
    if (setOverlayStyle) *setOverlayStyle = false;
    // Set before reading, so a missing or broken file still leaves the borders on.
    target.SetSunkenBorders(true);
    ViewSettings settings;
    if (!ReadViewSettings(path, &settings)) return false;
    ApplyViewSettings(settings, target, setOverlayStyle);
    return true;
}
