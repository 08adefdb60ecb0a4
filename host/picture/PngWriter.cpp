#include "host/picture/PngWriter.h"

#include <png.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace host {
namespace {

struct Failure {
  char text[256];
};

extern "C" void OnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  std::strncpy(failure->text, message ? message : "unknown error", sizeof failure->text - 1);
  failure->text[sizeof failure->text - 1] = '\0';
  png_longjmp(png, 1);
}

extern "C" void OnPngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: this function keeps no object with a
// destructor alive across it and touches no local after a jump.
bool Write(std::FILE* file, const RgbImage& image, Failure& failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (unsigned y = 0; y < image.height; ++y) {
    png_write_row(png, image.rgb.data() + std::size_t{3} * image.width * y);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void WritePng(std::FILE* file, const RgbImage& image) {
  if (image.width == 0 || image.height == 0 || image.rgb.size() != std::size_t{3} * image.width * image.height) {
    throw std::runtime_error("PNG: the picture is empty");
  }
  Failure failure{};
  std::strcpy(failure.text, "out of memory");
  if (!Write(file, image, failure)) throw std::runtime_error(std::string("PNG: ") + failure.text);
}

}  // namespace host
