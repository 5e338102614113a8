#pragma once
// The pictures compiled into the program, by name (generated from resources/images at build
// time). Use the accessors of playback/EmbeddedImages.h rather than this table.
#include <cstddef>

struct EmbeddedImageEntry {
  const char* name;
  const unsigned char* bytes;
  size_t length;
};

extern const EmbeddedImageEntry kEmbeddedImages[];
extern const size_t kEmbeddedImageCount;
