/*
 * Encodes an RGB picture with libpng and turns the result into C++ exceptions. WritePng checks the
 * picture and calls Write, which drives libpng row by row; the callbacks leave their findings in a
 * shared Outcome. Exceptions are thrown only by WritePng, once libpng's structures are destroyed,
 * so none has to pass through the C library.
 */
#include "host/picture/PngWriter.h"

#include <png.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "host/util/Interrupted.h"

namespace host {
namespace {

// What a run of the encoder ended with; filled by the callbacks, read after
// the encoder is gone.
struct Outcome {
  AtomicFile* file;
  bool writeFailed;
  bool interrupted;
  char text[256];
};

// libpng requires that an error handler never returns, hence the jump back to Write. The message
// is copied because it may not outlive the jump.
extern "C" void OnPngError(png_structp png, png_const_charp message) {
  auto* outcome = static_cast<Outcome*>(png_get_error_ptr(png));
  std::strncpy(outcome->text, message ? message : "unknown error", sizeof outcome->text - 1);
  outcome->text[sizeof outcome->text - 1] = '\0';
  png_longjmp(png, 1);
}

extern "C" void OnPngWarning(png_structp, png_const_charp) {}

extern "C" void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* outcome = static_cast<Outcome*>(png_get_io_ptr(png));
  if (!outcome->file->Write(data, length)) {
    outcome->writeFailed = true;
    // Does not return: it runs OnPngError, which jumps to the setjmp in Write.
    png_error(png, "write failed");
  }
}

extern "C" void OnPngFlush(png_structp) {}

// libpng reports errors by longjmp: this function keeps no object with a
// destructor alive across it and touches no local after a jump.
bool Write(const RgbImage& image, const std::atomic<bool>* stop, Outcome& outcome) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &outcome, OnPngError, OnPngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Set only after both structures exist, so that a jump can destroy both, and before the first
  // call that may report an error through it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &outcome, OnPngWrite, OnPngFlush);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (unsigned y = 0; y < image.height; ++y) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      outcome.interrupted = true;
      png_destroy_write_struct(&png, &info);
      return false;
    }
    png_write_row(png, image.rgb.data() + std::size_t{3} * image.width * y);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void WritePng(AtomicFile& file, const RgbImage& image, const std::atomic<bool>* stop) {
  // The exact size check keeps the row pointers in Write inside the buffer.
  if (image.width == 0 || image.height == 0 || image.rgb.size() != std::size_t{3} * image.width * image.height) {
    throw std::runtime_error("PNG: the picture is empty");
  }
  Outcome outcome{&file, false, false, {}};
  // Stands for the failures where libpng returns null for a structure without calling OnPngError;
  // any reported error overwrites it.
  std::strcpy(outcome.text, "out of memory");
  if (Write(image, stop, outcome)) return;
  if (outcome.interrupted) throw Interrupted();
  // Checked before the text, which would only say "write failed"; the AtomicFile holds the
  // system's reason.
  if (outcome.writeFailed) file.FailWrite();
  throw std::runtime_error(std::string("PNG: ") + outcome.text);
}

}  // namespace host
