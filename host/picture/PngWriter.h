// A 24-bit PNG picture.
//
// Ownership: writes to a FILE* that the caller owns; it does not close it.
// Threads: [thread-safe] one call per file. Errors: std::runtime_error
// "PNG: ..." with libpng's reason.
#pragma once

#include <cstdio>

#include "host/picture/Image.h"

namespace host {

void WritePng(std::FILE* file, const RgbImage& image);

}  // namespace host
