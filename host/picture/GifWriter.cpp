/*
 * Encodes frames through giflib and passes the bytes on to an AtomicFile. The constructor opens
 * the encoder and writes the header, AddFrame adds one complete picture at a time, and Finish
 * closes the encoder; committing the AtomicFile is left to the caller. A non-null gif_ means the
 * encoder is open, and whoever closes it clears it. Because giflib calls back into WriteToFile, a
 * failed file write is noted in writeFailed_ and turned into an exception later, by Fail.
 */
#include "host/picture/GifWriter.h"

#include <gif_lib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/util/Interrupted.h"

namespace host {

// giflib takes a returned count other than `length` as a failed write. The writer is found through
// UserData, which EGifOpen set to `this`.
int GifWriter::WriteToFile(GifFileType* gif, const GifByteType* data, int length) {
  auto* writer = static_cast<GifWriter*>(gif->UserData);
  if (writer->file_.Write(data, static_cast<std::size_t>(length))) return length;
  writer->writeFailed_ = true;
  return 0;
}

GifWriter::GifWriter(AtomicFile& file, unsigned width, unsigned height, const std::atomic<bool>* stop)
    : file_(file), stop_(stop), width_(width), height_(height) {
  // GIF stores both sizes in 16-bit fields.
  if (width == 0 || height == 0 || width > 65535 || height > 65535) {
    throw std::runtime_error("GIF: a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                             " pixels cannot be stored");
  }
  int error = 0;
  gif_ = EGifOpen(this, WriteToFile, &error);
  if (gif_ == nullptr) Fail("cannot start", error);
  try {
    WriteHeader();
  } catch (...) {
    // The destructor does not run when the constructor throws, so the encoder is closed here.
    EGifCloseFile(gif_, &error);
    gif_ = nullptr;
    throw;
  }
}

void GifWriter::WriteHeader() {
  EGifSetGifVersion(gif_, true);
  // No global colour table is given, so each frame has to bring its own.
  if (EGifPutScreenDesc(gif_, static_cast<int>(width_), static_cast<int>(height_), 8, 0, nullptr) == GIF_ERROR) {
    Fail("cannot write the header", gif_->Error);
  }
  // Repeat forever: sub-block 1, count 0 (little-endian).
  static const GifByteType kApplication[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoop[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof kApplication, kApplication) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof kLoop, kLoop) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
    Fail("cannot write the loop extension", gif_->Error);
  }
}

GifWriter::~GifWriter() {
  if (gif_ != nullptr) {
    int error = 0;
    EGifCloseFile(gif_, &error);
  }
}

void GifWriter::Fail(const char* what, int error) {
  // A file failure comes first, because giflib's own error would hide the system's reason.
  if (writeFailed_) file_.FailWrite();
  const char* reason = GifErrorString(error);
  throw std::runtime_error(std::string("GIF: ") + what + " (" + (reason ? reason : "unknown error") + ")");
}

void GifWriter::AddFrame(const IndexedImage& frame, unsigned delayCs) {
  if (gif_ == nullptr) throw std::runtime_error("GIF: the file is already finished");
  if (frame.width != width_ || frame.height != height_ ||
      frame.indices.size() != std::size_t{width_} * height_ || frame.palette.empty() ||
      frame.palette.size() > 256) {
    throw std::runtime_error("GIF: a frame does not fit the picture");
  }
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  // The delay is a 16-bit field, so 70000 is stored as 65535 instead of wrapping round.
  control.DelayTime = static_cast<int>(delayCs > 65535 ? 65535 : delayCs);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR) {
    Fail("cannot write a frame's timing", gif_->Error);
  }

  // Colour tables hold a power of two of entries, at least 2.
  int bits = 1;
  while ((std::size_t{1} << bits) < frame.palette.size()) ++bits;
  // The palette is padded with black up to the power of two: 5 colours give bits = 3 and 8
  // entries, and a single colour still gets 2.
  std::vector<GifColorType> colors(std::size_t{1} << bits, GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < frame.palette.size(); ++i) {
    colors[i] = GifColorType{frame.palette[i].r, frame.palette[i].g, frame.palette[i].b};
  }
  ColorMapObject* map = GifMakeMapObject(1 << bits, colors.data());
  if (map == nullptr) throw std::bad_alloc();
  const int put = EGifPutImageDesc(gif_, 0, 0, static_cast<int>(width_), static_cast<int>(height_), false, map);
  // giflib keeps its own copy of the map, so this one is freed before the result is checked and a
  // throw cannot leak it.
  GifFreeMapObject(map);
  if (put == GIF_ERROR) Fail("cannot write a frame", gif_->Error);

  std::vector<GifPixelType> row(width_);
  for (unsigned y = 0; y < height_; ++y) {
    ThrowIfStopped(stop_);
    // EGifPutLine takes a non-const row, so the const frame is copied one row at a time.
    for (unsigned x = 0; x < width_; ++x) row[x] = frame.indices[std::size_t{y} * width_ + x];
    if (EGifPutLine(gif_, row.data(), static_cast<int>(width_)) == GIF_ERROR) {
      Fail("cannot write a frame", gif_->Error);
    }
  }
}

void GifWriter::Finish() {
  if (gif_ == nullptr) return;
  int error = 0;
  GifFileType* gif = gif_;
  // Cleared before closing, so that the destructor does not close the handle again if Fail throws,
  // and a second Finish does nothing.
  gif_ = nullptr;
  if (EGifCloseFile(gif, &error) == GIF_ERROR) Fail("cannot finish the file", error);
}

}  // namespace host
