/*
 * Checks how pictures are reduced to a palette, encoded as GIF or PNG and put on disk, mostly by
 * reading the results back and comparing them with the source. Picture makes the test images and
 * Expand turns an indexed image back into RGB, so a round trip compares plain pixel bytes. The
 * writers encode into an open AtomicFile, whose target gets the new content at Commit; leaving the
 * scope without Commit discards it. The last tests force failures, with a file size limit and with
 * a stop flag already set, and expect an empty directory afterwards.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <stdexcept>

#include "host/picture/AtomicFile.h"
#include "host/picture/GifWriter.h"
#include "host/picture/PngWriter.h"
#include "host/picture/Quantize.h"
#include "host/util/Interrupted.h"
#include "tests/support/DecodeGif.h"
#include "tests/support/ExpectThrowMsg.h"
#include "tests/support/TempDir.h"

namespace {

using host::IndexedImage;
using host::RgbImage;
using test_support::TempDir;

// A picture with `colours` distinct colours (up to 65536), in a 256-wide strip.
RgbImage Picture(unsigned colors, unsigned seed) {
  // The row count is rounded up, so the end of the picture may repeat colours: 5000 colours need
  // 20 rows, or 5120 pixels, and the last 120 start again from colour 0.
  RgbImage image(256, (colors + 255) / 256);
  for (unsigned i = 0; i < image.width * image.height; ++i) {
    // The unsigned product wraps modulo 2^32 and scatters red and green, while blue is the low
    // byte of the colour's index. Up to 256 colours are therefore distinct by blue alone. With
    // seed 1, pixel 1 gives 0x9E3779B2, so its colour is 158, 55, 1.
    const unsigned c = (i % colors) * 2654435761u + seed;
    image.Set(i % 256, i / 256, RGB_t{static_cast<uint8_t>(c >> 24), static_cast<uint8_t>(c >> 16),
                                      static_cast<uint8_t>(i % colors)});
  }
  return image;
}

RgbImage Expand(const IndexedImage& indexed) {
  RgbImage out(indexed.width, indexed.height);
  for (unsigned i = 0; i < indexed.width * indexed.height; ++i) {
    // at() throws for an index beyond the palette, so a wrong index fails the test instead of
    // reading past the end.
    out.Set(i % indexed.width, i / indexed.width, indexed.palette.at(indexed.indices[i]));
  }
  return out;
}

TEST(QuantizeTest, KeepsUpTo256ColorsExactlyAndReducesMore) {
  IndexedImage indexed;
  const RgbImage few = Picture(256, 1);
  ASSERT_TRUE(host::QuantizeExact(few, indexed));
  EXPECT_EQ(Expand(indexed).rgb, few.rgb);
  // The median cut must not merge anything when the colours already fit: 256 is the largest count
  // that stays exact.
  host::QuantizeMedianCut(few, indexed);
  EXPECT_EQ(Expand(indexed).rgb, few.rgb);

  const RgbImage many = Picture(5000, 2);
  EXPECT_FALSE(host::QuantizeExact(many, indexed));
  host::QuantizeMedianCut(many, indexed);
  EXPECT_EQ(indexed.palette.size(), 256u);
  // Every pixel maps to a colour close to its own: the boxes are small.
  const RgbImage back = Expand(indexed);
  double error = 0;
  for (std::size_t i = 0; i < many.rgb.size(); ++i) error += std::abs(int{many.rgb[i]} - int{back.rgb[i]});
  EXPECT_LT(error / static_cast<double>(many.rgb.size()), 24.0);
}

TEST(GifWriterTest, WritesALoopingAnimationWithItsDelaysAndColors) {
  TempDir dir;
  const std::string path = dir / "a.gif";
  const RgbImage frames[] = {Picture(3, 7), Picture(256, 8), Picture(1, 9)};
  {
    host::AtomicFile file(path);
    host::GifWriter gif(file, 256, 1);
    for (int i = 0; i < 3; ++i) {
      IndexedImage indexed;
      ASSERT_TRUE(host::QuantizeExact(frames[i], indexed));
      gif.AddFrame(indexed, static_cast<unsigned>(3 + i));
    }
    IndexedImage wrong;
    // 300 colours take two rows, so this image is 256 x 2 and cannot go into a 256 x 1 animation.
    // The refused frame must leave the writer usable: Finish still follows, and three frames are
    // decoded below.
    host::QuantizeMedianCut(Picture(300, 1), wrong);
    EXPECT_THROW_MSG(gif.AddFrame(wrong, 1), std::runtime_error, "GIF: a frame does not fit the picture");
    gif.Finish();
    file.Commit();
  }
  const test_support::DecodedGif decoded = test_support::DecodeGif(path);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.width, 256u);
  EXPECT_EQ(decoded.height, 1u);
  EXPECT_TRUE(decoded.loopsForever);
  EXPECT_EQ(decoded.delaysCs, (std::vector<int>{3, 4, 5}));
  ASSERT_EQ(decoded.frames.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(decoded.frames[i].rgb, frames[i].rgb) << i;
}

TEST(PngWriterTest, WritesThePictureAsIs) {
  TempDir dir;
  const std::string path = dir / "a.png";
  const RgbImage picture = Picture(700, 3);
  {
    host::AtomicFile file(path);
    host::WritePng(file, picture);
    file.Commit();
  }

  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str()));
  // The format is set between the two read calls because PNG_IMAGE_SIZE depends on it and libpng
  // converts the pixels to it. A row stride of 0 means rows without padding, which the comparison
  // with picture.rgb needs.
  read.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(read));
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(read.width, picture.width);
  EXPECT_EQ(read.height, picture.height);
  EXPECT_EQ(rgb, picture.rgb);
  host::AtomicFile empty(dir / "b.png");
  EXPECT_THROW_MSG(host::WritePng(empty, RgbImage{}), std::runtime_error, "PNG: the picture is empty");
}

TEST(AtomicFileTest, TheFileAppearsWholeOrNotAtAll) {
  TempDir dir;
  const std::string path = dir / "out.gif";
  test_support::WriteFile(path, "old");
  {
    host::AtomicFile file(path);
    std::fputs("half", file.file());
    EXPECT_EQ(dir.Files().size(), 2u);  // the old file and the temporary one
  }  // abandoned: the old file stays, the temporary one goes
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"out.gif"}));
  EXPECT_EQ(test_support::ReadFile(path), "old");
  {
    host::AtomicFile file(path);
    std::fputs("new", file.file());
    file.Commit();
  }
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"out.gif"}));
  EXPECT_EQ(test_support::ReadFile(path), "new");

  const std::string nowhere = dir / "no/such/dir.gif";
  EXPECT_THROW_MSG(host::AtomicFile{nowhere}, std::runtime_error,
                   "cannot write \"" + nowhere + "\": No such file or directory");
  ::mkdir((dir / "d.gif").c_str(), 0700);
  {
    // Opening the file works although a directory has its name; the clash shows when Commit puts
    // the file there.
    host::AtomicFile file(dir / "d.gif");
    EXPECT_THROW_MSG(file.Commit(), std::runtime_error, "cannot write \"" + (dir / "d.gif") + "\": Is a directory");
  }
  ::rmdir((dir / "d.gif").c_str());
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"out.gif"}));
}

// Files may grow to `bytes` while it lives: a full disk without one. A write
// past the limit fails with EFBIG ("File too large") instead of a signal.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit is lowered, so no write can end the process in between.
  // Both settings hold for the whole process.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previousAction_);
    rlimit limit = previous_;
    // Just the soft limit changes: an unprivileged process could not raise a lowered hard limit
    // again, and the destructor has to restore the old values.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undoes the constructor in reverse: the limit goes back first, while the signal is still
  // ignored.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::sigaction(SIGXFSZ, &previousAction_, nullptr);
  }

 private:
  rlimit previous_{};
  struct sigaction previousAction_ {};
};

TEST(PictureWritersTest, AFullDiskNamesTheFileAndTheReason) {
  TempDir dir;
  const RgbImage picture = Picture(65536, 5);  // 256 x 256, hardly compressible
  IndexedImage indexed;
  host::QuantizeMedianCut(picture, indexed);
  const std::string png = dir / "a.png", gif = dir / "a.gif", text = dir / "a.txt";
  {
    // Declared before the files, so it is destroyed after them and their clean-up still runs under
    // the limit.
    const FileSizeLimit limit(4096);
    host::AtomicFile pngFile(png);
    EXPECT_THROW_MSG(host::WritePng(pngFile, picture), std::runtime_error,
                     "cannot write \"" + png + "\": File too large");
    host::AtomicFile gifFile(gif);
    EXPECT_THROW_MSG(
        {
          host::GifWriter writer(gifFile, 256, 256);
          writer.AddFrame(indexed, 1);
          writer.Finish();
        },
        std::runtime_error, "cannot write \"" + gif + "\": File too large");
    host::AtomicFile textFile(text);
    const std::string big(8192, 'x');
    std::fwrite(big.data(), 1, big.size(), textFile.file());  // buffered: the failure shows at Commit
    EXPECT_THROW_MSG(textFile.Commit(), std::runtime_error, "cannot write \"" + text + "\": File too large");
  }
  EXPECT_EQ(dir.Files(), std::vector<std::string>{});
}

TEST(PictureWritersTest, AStopRequestEndsEncodingAndQuantizing) {
  TempDir dir;
  const RgbImage picture = Picture(5000, 6);
  const std::atomic<bool> stop{true};
  IndexedImage indexed;
  EXPECT_THROW(host::QuantizeMedianCut(picture, indexed, &stop), host::Interrupted);
  EXPECT_THROW(host::QuantizeExact(picture, indexed, &stop), host::Interrupted);
  // Run again without the stop flag, because an interrupted call leaves no result to rely on.
  // AddFrame below then gets a valid frame and can fail for the stop alone.
  host::QuantizeMedianCut(picture, indexed);
  {
    host::AtomicFile file(dir / "a.png");
    EXPECT_THROW(host::WritePng(file, picture, &stop), host::Interrupted);
  }
  {
    host::AtomicFile file(dir / "a.gif");
    host::GifWriter writer(file, picture.width, picture.height, &stop);
    EXPECT_THROW(writer.AddFrame(indexed, 1), host::Interrupted);
  }
  EXPECT_EQ(dir.Files(), std::vector<std::string>{});
}

}  // namespace
