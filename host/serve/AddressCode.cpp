/*
 * Encodes the address with libqrencode and prints the module grid two rows at a time, the quiet
 * zone counting as light modules around it.
 */
#include "host/serve/AddressCode.h"

#include <vector>

#if PLASMA_HAVE_QRENCODE
#include <qrencode.h>
#endif

namespace host::serve {

std::string AddressCode(const std::string& url) {
#if PLASMA_HAVE_QRENCODE
  QRcode* code = QRcode_encodeString(url.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
  if (code == nullptr) return "";
  constexpr int kQuiet = 2;
  const int width = code->width;
  const int side = width + 2 * kQuiet;
  // Light modules are drawn; the terminal's dark background is a dark module.
  const auto light = [&](int x, int y) {
    x -= kQuiet, y -= kQuiet;
    if (x < 0 || y < 0 || x >= width || y >= width) return true;
    // The lowest bit of a module's byte is set when it is dark.
    return (code->data[y * width + x] & 1) == 0;
  };
  std::string out;
  for (int y = 0; y < side; y += 2) {
    for (int x = 0; x < side; ++x) {
      // With 21 modules `side` is 25, so the 13th line has no lower row; that half is left dark.
      const bool top = light(x, y), bottom = y + 1 < side ? light(x, y + 1) : false;
      out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    out += '\n';
  }
  QRcode_free(code);
  return out;
#else
  (void)url;
  return "";
#endif
}

}  // namespace host::serve
