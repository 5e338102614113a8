#pragma once
// Test-only control of the Direct3D 9 layer: makes the device fail the ways a real one does.
// Nothing in the program touches it, so in a normal run every setting keeps its default.
#include <cstdint>
#include <set>
#include <string>

#include "platform/d3d9/D3D9.h"

namespace d3d9test {

struct Control {
    bool failCreateDevice = false;
    // The device is lost (TestCooperativeLevel, Present); with allowReset a Reset restores it.
    bool deviceLost = false;
    bool allowReset = false;
    std::set<uint32_t> refusedConversions;  // D3DFORMATs CheckDeviceFormatConversion refuses
    std::set<uint32_t> lockFailures;        // surfaces of these formats cannot be locked
    bool zeroPitch = false;                 // locks of plain surfaces succeed with pitch 0
    bool failPresent = false;               // Present fails with E_FAIL
    std::string adapterName;                // replaces the adapter's description when set
    bool powerOfTwoOnly = false;
    bool squareOnly = false;
    uint32_t maxTextureSize = 0;  // 0: the device's own
    bool noSharedMemory = false;  // present with XPutImage as to a remote server

    // Counters kept by the layer.
    int devicesCreated = 0;
    int liveDevices = 0;
    int liveDirect3D = 0;
    int presents = 0;
    int swapChainsCreated = 0;
    int stretches = 0;
    int64_t filledPixels = 0;  // by ColorFill
    RECT lastStretchSource{};  // rectangles of the last successful StretchRect
    RECT lastStretchDestination{};
};

Control& TheControl();
// Back to a device that fails in no way (counters kept).
void ResetControl();

}  // namespace d3d9test
