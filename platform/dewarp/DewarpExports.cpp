// The three entry points of the lens library; everything else in it stays hidden.
#include <new>

#include "platform/dewarp/FisheyeModel.h"

#define DEWARP_EXPORT extern "C" __attribute__((visibility("default")))

DEWARP_EXPORT bool DewarperLoaded(int kind) {
    return kind == LENS_KIND_SENTRY360 || kind == LENS_KIND_IMMERVISION || kind == LENS_KIND_VIVOTEK;
}

DEWARP_EXPORT LensDewarper* CreateDewarper(int kind, const int32_t* block) {
    if (!DewarperLoaded(kind)) return nullptr;
    return new (std::nothrow) dewarp::FisheyeDewarper(kind, block);
}

DEWARP_EXPORT void DeleteDewarper(LensDewarper* lens) { delete lens; }
