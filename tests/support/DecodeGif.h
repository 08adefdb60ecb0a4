// Reading a GIF back with giflib, to check what the host wrote.
#pragma once

#include <gif_lib.h>

#include <string>
#include <vector>

#include "host/picture/Image.h"

namespace test_support {

// A GIF as giflib reads it back: each frame's colours, its delay and whether
// the file loops forever.
struct DecodedGif {
  // Turns true only after the whole file has been read; on an open or read failure the other
  // fields keep their defaults.
  bool ok = false;
  unsigned width = 0, height = 0;
  std::vector<host::RgbImage> frames;
  // Hundredths of a second, parallel to `frames`; -1 marks a frame without a graphics control
  // block.
  std::vector<int> delaysCs;
  bool loopsForever = false;
};

inline DecodedGif DecodeGif(const std::string& path) {
  DecodedGif out;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return out;
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &error);
    return out;
  }
  out.width = static_cast<unsigned>(gif->SWidth);
  out.height = static_cast<unsigned>(gif->SHeight);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    // A frame's own colour table takes precedence over the file's shared one.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    // Each frame gets a new canvas of full screen size, so nothing carries over from the frame
    // before.
    host::RgbImage frame(out.width, out.height);
    const int w = image.ImageDesc.Width, h = image.ImageDesc.Height;
    for (int y = 0; y < h && map; ++y) {
      for (int x = 0; x < w; ++x) {
        // Raster rows are as wide as the frame's rectangle, not the screen: with w = 4, Left = 3
        // and Top = 5, pixel (1, 2) is index 9 and lands at (4, 7).
        const GifColorType c = map->Colors[image.RasterBits[y * w + x]];
        frame.Set(static_cast<unsigned>(x + image.ImageDesc.Left), static_cast<unsigned>(y + image.ImageDesc.Top),
                  RGB_t{c.Red, c.Green, c.Blue});
      }
    }
    out.frames.push_back(frame);
    GraphicsControlBlock gcb{};
    out.delaysCs.push_back(DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK ? gcb.DelayTime : -1);
    // The loop count sits in the block after the application's name, so blocks are examined in
    // pairs; a count of 0 (both bytes) means forever.
    for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& app = image.ExtensionBlocks[e];
      const ExtensionBlock& sub = image.ExtensionBlocks[e + 1];
      if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
          std::string(reinterpret_cast<const char*>(app.Bytes), 11) == "NETSCAPE2.0" && sub.ByteCount == 3 &&
          sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0) {
        out.loopsForever = true;
      }
    }
  }
  out.ok = true;
  // Closing frees the saved images, so the pixels must be copied out by now.
  DGifCloseFile(gif, &error);
  return out;
}

}  // namespace test_support
