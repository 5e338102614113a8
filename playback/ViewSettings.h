#pragma once
// The view part of a recording's xml file: borders, panel size, deblocking, per-channel overlay
// text and lens settings, a custom pane layout and per-pane cameras and PTZ views. The file is
// untrusted: values out of range are skipped, never passed on.
#include <optional>
#include <string>
#include <vector>

#include "playback/Layout.h"
#include "playback/OverlayStyle.h"
#include "playback/XmlFileText.h"

class TransformHolder;

// An OSD element's attributes; absent or unreadable ones stay unset.
struct OsdSettings {
    std::optional<int> name, time, timezone, date, position;
    std::optional<std::string> colour;
    std::optional<int> fontFamily, fontSize, fontStyle, fontWeight;
    std::string fontFace;  // UTF-8
};

struct ChannelViewSettings {
    int number = 0;  // 0..31
    std::optional<int> deblock;
    std::optional<OsdSettings> osd;
    std::string mode;  // lens kind by name; empty: digital PTZ
    int lens = 0, position = 0, scroll = 0;  // ImmerVision; position and scroll also Vivotek
    int x = 0, y = 0, radius = 0;            // Sentry360
};

struct PaneViewSettings {
    int pane = 0;     // 0..15
    int channel = 0;  // 0..15
    bool hasPtz = false;
    int left = 0, top = 0, width = 0, height = 0;
    float pan = 0, tilt = 0, zoom = 0;
    int subMode = 0;
};

struct ViewSettings {
    bool hasChannels = false;
    bool sunkenBorders = true;
    std::optional<int> panelSizeRatio;  // 0..3
    // With a Channels element: 2 when absent, unset when out of 0..2 (left as it was).
    std::optional<int> deblockingMode;
    std::vector<ChannelViewSettings> channels;
    std::optional<Layout> customLayout;  // 1..16 cells inside its grid
    std::vector<PaneViewSettings> panes;
};

// Parses the document (its text read as XmlFileText.h tells); false (settings untouched) when it
// is not well-formed xml, too large or nested too deeply for the parser, *problem telling which.
bool ParseViewSettings(const char* data, size_t size, ViewSettings* settings, XmlFileProblem* problem = nullptr);
// The same from a file; false also when it is missing or not a regular file.
bool ReadViewSettings(const std::string& path, ViewSettings* settings, XmlFileProblem* problem = nullptr);

// A base-10 integer attribute as the recorders write it: leading blanks, a sign and digits up
// to the first other character. False when there are no digits or the value leaves int32.
bool ParseIntAttribute(const char* text, int* value);
// A decimal number; false for non-numbers, infinities and values beyond float.
bool ParseFloatAttribute(const char* text, float* value);

// The default overlay style changed by the OSD attributes; needs the toolkit's GUI (fonts and
// colour names).
OverlayStyle BuildOverlayStyle(const OsdSettings& osd);

// What the reader changes on the video panel.
class ViewSettingsTarget {
public:
    virtual ~ViewSettingsTarget() = default;
    virtual void SetSunkenBorders(bool on) = 0;
    virtual void SetPanelSizeRatio(int ratio) = 0;
    virtual void SetDeblockingMode(int mode) = 0;
    virtual void SetChannelDeblock(int channel, bool on) = 0;  // 0..15
    // 0..15; the panel builds the style (BuildOverlayStyle), which needs the GUI.
    virtual void SetOverlayStyle(int channel, const OsdSettings& osd) = 0;
    virtual TransformHolder* GetChannelTransform(int channel) = 0;  // 0..31; null: none
    // Stores the custom layout, updates the custom-layout tool and shows it.
    virtual void SetCustomLayout(const Layout& layout) = 0;
    virtual bool HasCustomLayout() const = 0;
    virtual void SetPaneChannel(int pane, int channel) = 0;
    virtual void SetPaneViewMode(int pane, int mode) = 0;  // on the pane's active transform
    virtual void SetPanePtz(int pane, bool on) = 0;
    virtual void SetPaneViewRect(int pane, int x, int y, int width, int height) = 0;
    virtual void SetPanePosition(int pane, float pan, float tilt, float zoom) = 0;  // zoom transform
    virtual void SetPaneCount(int count) = 0;
};

// Applies parsed settings; *setOverlayStyle tells whether any channel brought an OSD element.
void ApplyViewSettings(const ViewSettings& settings, ViewSettingsTarget& target, bool* setOverlayStyle);

// Reads and applies the file. The sunken borders are switched on first, also when the file is
// missing or not xml (then false is returned and nothing else changes).
bool LoadViewSettings(const std::string& path, ViewSettingsTarget& target, bool* setOverlayStyle);
