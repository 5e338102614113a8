#pragma once
// The embedded pictures and their conversions live with the panes, which need them too.
#include "playback/EmbeddedImages.h"
