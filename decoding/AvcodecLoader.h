#pragma once
// The optional outside H.264 decoder library: loaded once at start-up from the program's folder
// ("avcodec-52.so", else "avcodec-51.so") and unloaded at exit. Its absence is the normal case.
#include <string>

#include "platform/h264/LegacyAvcodecAbi.h"

class AvcodecLoader {
public:
    // Loads from the program's folder.
    AvcodecLoader();
    // Loads from `directory` (empty: nothing is loaded).
    explicit AvcodecLoader(const std::string& directory);
    ~AvcodecLoader();
    AvcodecLoader(const AvcodecLoader&) = delete;
    AvcodecLoader& operator=(const AvcodecLoader&) = delete;

    // Replaces any loaded library with the one found in `directory`; true when one is usable.
    bool Load(const std::string& directory);
    void Unload();
    bool IsLoaded() const { return m_module != nullptr; }

    LegacyGetContextDefaultsFn getContextDefaults = nullptr;
    LegacyFindDecoderFn findDecoder = nullptr;
    LegacyOpenFn open = nullptr;
    LegacyDecodeVideoFn decodeVideo = nullptr;
    LegacyCloseFn close = nullptr;
    LegacyGetFrameDefaultsFn getFrameDefaults = nullptr;

private:
    void* m_module = nullptr;
};

// The process-wide loader the video decoders consult.
AvcodecLoader& GetAvcodecLoader();
