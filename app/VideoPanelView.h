#pragma once
// The main window's driver of the real VideoPanel.
#include <memory>

#include "app/PlaybackView.h"

class VideoPanelHost;
class wxWindow;

std::unique_ptr<PlaybackView> CreateVideoPanelView(wxWindow* parent, VideoPanelHost* host);
