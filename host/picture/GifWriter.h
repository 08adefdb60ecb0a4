// An animated GIF written frame by frame: GIF89a, each frame with its own
// colour table and its display time, looping forever (the NETSCAPE2.0
// application extension with a repeat count of 0).
//
// Ownership: writes into an AtomicFile that the caller owns and keeps alive
// until the writer is destroyed.
//
// AddFrame looks at `stop` (which may be null) before every row and gives up
// with Interrupted once it is set.
//
// Threads: [main-thread] one writer per thread.
//
// Errors: std::runtime_error "cannot write "PATH": REASON" when the file
// cannot be written (the system's reason), "GIF: ..." with giflib's reason
// otherwise or when a frame does not match the picture's size;
// host::Interrupted.
#pragma once

#include <atomic>

#include "host/picture/AtomicFile.h"
#include "host/picture/Quantize.h"

struct GifFileType;

namespace host {

class GifWriter {
 public:
  // Width and height from 1 to 65535.
  GifWriter(AtomicFile& file, unsigned width, unsigned height, const std::atomic<bool>* stop = nullptr);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // One frame shown for `delayCs` hundredths of a second (0 to 65535).
  void AddFrame(const IndexedImage& frame, unsigned delayCs);
  // Writes the trailer. No frame may follow.
  void Finish();

 private:
  void WriteHeader();
  [[noreturn]] void Fail(const char* what, int error);
  static int WriteToFile(GifFileType* gif, const unsigned char* data, int length);
  AtomicFile& file_;
  const std::atomic<bool>* stop_;
  bool writeFailed_ = false;
  GifFileType* gif_ = nullptr;
  unsigned width_;
  unsigned height_;
};

}  // namespace host
