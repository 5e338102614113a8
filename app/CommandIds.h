#pragma once
// Command identifiers of the main window. Menu items, toolbar tools (a tool click is a menu
// command) and accelerators share this one vocabulary.
//
// The commands without a historical number get fixed numbers of our own from 6301 on: they
// must stay clear of the fixed ids below and of the toolkit's reserved range (wxID_LOWEST ..
// wxID_HIGHEST, 4999..5999), and fixed numbers avoid depending on static initialisation order.

#include "playback/PlaybackTypes.h"

enum CommandId : int {
  ID_QUIT = 1,
  ID_FONT = 2,

  // Transport tools.
  ID_REWIND = 6003,
  ID_REVERSE = 6004,
  ID_PAUSE = 6005,
  ID_PLAY = 6006,
  ID_FAST_FORWARD = 6007,
  ID_GO_TO_BEGIN = 6008,
  ID_FRAME_BACK = 6009,     // also sent by the pane panel for Backspace
  ID_FRAME_FORWARD = 6010,  // also sent by the pane panel for Enter
  ID_GO_TO_END = 6011,

  ID_OPEN = 6017,
  ID_SAVE_IMAGE = 6019,
  ID_PRINT = 6020,
  ID_SHOW_TIMESTAMPS = 6021,
  ID_WATERMARK_CHANNEL = 6028,  // id of wxEVT_WATERMARK_CHANNEL events
  ID_SAVE_AS = 6029,
  ID_AUTHENTICATE = 6030,
  ID_VERIFY_WATERMARK = 6031,

  ID_TIMELAPSE = 6037,
  ID_TIMELAPSE_FIRST = 6038,  // 6038 + index into TimelapseIntervals
  ID_TIMELAPSE_LAST = 6044,

  ID_SHOW_STATUS_BORDERS = 6046,

  ID_VIDEO_ACCELERATION = 6050,
  ID_VIDEO_ACCELERATION_FIRST = 6051,  // 6051 + RendererType
  ID_VIDEO_ACCELERATION_LAST = 6054,

  ID_COPY_TO_CLIPBOARD = 6100,

  // Pane context menu (handled by the pane panel).
  ID_DISCONNECT_VIDEO = 6001,
  ID_DISCONNECT_AUDIO = 6002,
  ID_CHANNEL_PROPERTIES = 6101,
  ID_AUDIO_PROPERTIES = 6102,

  ID_VIDEO_PANEL_SIZE = 6103,
  ID_VIDEO_PANEL_SIZE_FIRST = 6104,  // 6104 + VideoPanel::m_panelSizeRatio
  ID_VIDEO_PANEL_SIZE_LAST = 6107,

  ID_DEBLOCKING = 6150,
  ID_DEBLOCKING_FIRST = 6151,  // 6151 + deblocking mode
  ID_DEBLOCKING_LAST = 6153,

  // Layout tools: ID_LAYOUT_BASE + pane count; ID_LAYOUT_BASE itself is the custom layout.
  ID_LAYOUT_BASE = 6200,
  ID_LAYOUT_LAST = 6216,

  // Commands without a historical number, in their historical allocation order.
  ID_SHOW_SUNKEN_BORDER = 6301,
  ID_ACCEL_F1 = 6302,  // consumed, no handler
  ID_SHOW_CAMERA_TREE = 6303,
  ID_ACCEL_F8 = 6304,  // consumed, no handler
  ID_SHOW_FULLSCREEN = 6305,
  ID_ACCEL_PLAY_PAUSE = 6306,
  ID_ACCEL_OPEN = 6307,
  ID_ACCEL_PRINT = 6308,
  ID_ABOUT = 6309,
  ID_SHOW_CAMERA_NAMES = 6310,
  ID_TIMESTAMP_NONE = 6311,
  ID_TIMESTAMP_LOCAL = 6312,
  ID_TIMESTAMP_GMT = 6313,

  // The pane panel's own ids: its edge-pan timer and the context-menu items without a
  // historical number.
  ID_PTZ_TIMER = 6401,
  ID_PTZ_TOGGLE = 6402,
  ID_DEWARP = 6403,
  ID_PANORAMA = 6404,
  ID_DUAL_VIEW = 6405,
  ID_SERIAL_DISPLAY = 6406,
};

// Seconds behind the time-lapse items ID_TIMELAPSE_FIRST + i.
constexpr int TimelapseIntervals[ID_TIMELAPSE_LAST - ID_TIMELAPSE_FIRST + 1] = {
    0, 1, 2, 5, 15, TIMELAPSE_REAL_TIME, TIMELAPSE_INFINITE};
