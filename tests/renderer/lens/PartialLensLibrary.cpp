// A lens library that lacks DeleteDewarper: the player must not use it at all.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) bool DewarperLoaded(int) { return true; }
extern "C" __attribute__((visibility("default"))) void* CreateDewarper(int, const int32_t*) { return nullptr; }
