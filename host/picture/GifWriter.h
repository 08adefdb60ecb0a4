// An animated GIF written frame by frame: GIF89a, each frame with its own
// colour table and its display time, looping forever (the NETSCAPE2.0
// application extension with a repeat count of 0).
//
// Ownership: writes to a FILE* that the caller owns and keeps open until
// Finish (or destruction); it never closes it.
//
// Threads: [main-thread] one writer per thread.
//
// Errors: std::runtime_error "GIF: ..." with giflib's reason, when the file
// cannot be written or a frame does not match the picture's size.
#pragma once

#include <cstdio>

#include "host/picture/Quantize.h"

struct GifFileType;

namespace host {

class GifWriter {
 public:
  // Width and height from 1 to 65535.
  GifWriter(std::FILE* file, unsigned width, unsigned height);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // One frame shown for `delayCs` hundredths of a second (0 to 65535).
  void AddFrame(const IndexedImage& frame, unsigned delayCs);
  // Writes the trailer. No frame may follow.
  void Finish();

 private:
  [[noreturn]] void Fail(const char* what, int error);
  GifFileType* gif_ = nullptr;
  unsigned width_;
  unsigned height_;
};

}  // namespace host
