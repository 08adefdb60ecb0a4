// The file is written to a temporary name beside the destination and renamed
// only when every frame is in, so a failed or interrupted run leaves no
// broken picture. GIF frames keep their exact colours when a frame has at
// most 256 (always so for up to 256 lights); beyond that --palette median
// reduces each frame by median cut and --palette exact refuses.
#include "host/cli/RenderCommand.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/picture/AtomicFile.h"
#include "host/FrameClock.h"
#include "host/FrameStats.h"
#include "host/picture/GifWriter.h"
#include "host/picture/PngWriter.h"
#include "host/picture/Quantize.h"
#include "host/picture/Raster.h"
#include "host/Interrupted.h"
#include "host/StopSignal.h"
#include "host/cli/CommonOptions.h"
#include "host/cli/Progress.h"
#include "host/cli/Validators.h"

namespace {

using host::cli::CommandError;

constexpr uint64_t kMaxFrames = 100000;
constexpr double kDefaultGifSeconds = 3.0;

struct RenderOptions {
  host::cli::ModeOptions mode;
  std::string out;
  unsigned fps = 30;
  double seconds = 0;   // 0: not given
  uint64_t frames = 0;  // 0: not given
  uint32_t startMs = 0;
  std::string view = "front";
  unsigned scale = 0;
  std::string palette = "median";
  bool quiet = false;
};

enum class Format { Gif, Png };

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = text[text.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

std::string Fixed(double v, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

std::string Size(long long bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 1024 * 1024) return Fixed(static_cast<double>(bytes) / 1024.0, 1) + " KiB";
  return Fixed(static_cast<double>(bytes) / (1024.0 * 1024.0), 1) + " MiB";
}

void Render(const RenderOptions& o, host::StopSignal& stop) {
  Format format;
  if (EndsWithNoCase(o.out, ".gif")) {
    format = Format::Gif;
  } else if (EndsWithNoCase(o.out, ".png")) {
    format = Format::Png;
  } else {
    throw CommandError("--out must name a .gif or .png file, not \"" + o.out + "\"");
  }
  uint64_t frames = o.frames;
  if (frames == 0) {
    const double seconds = o.seconds > 0 ? o.seconds : (format == Format::Gif ? kDefaultGifSeconds : 0);
    frames = seconds > 0 ? static_cast<uint64_t>(std::llround(seconds * o.fps)) : 1;
    if (frames == 0) frames = 1;
  }
  if (frames > kMaxFrames) {
    throw CommandError(std::to_string(frames) + " frames are more than the " + std::to_string(kMaxFrames) +
                       " one file may hold");
  }
  const host::FrameSchedule schedule(o.fps, o.startMs);
  host::RasterOptions rasterOptions;
  rasterOptions.view = host::ParseView(o.view);
  rasterOptions.cellPx = o.scale;

  host::cli::OpenedMode mode = host::cli::OpenMode(o.mode, &stop.flag());
  const host::Raster raster(mode.layout, rasterOptions);
  host::AtomicFile file(o.out);
  std::unique_ptr<host::GifWriter> gif;
  if (format == Format::Gif) {
    gif = std::make_unique<host::GifWriter>(file, raster.width(), raster.height(), &stop.flag());
  }

  host::cli::EnterMode(mode);
  host::cli::Progress progress(!o.quiet, frames, "rendering");
  std::vector<uint64_t> durations;
  durations.reserve(frames);
  host::RgbImage image;
  host::IndexedImage indexed;
  for (uint64_t k = 0; k < frames; ++k) {
    if (stop.requested()) {
      throw CommandError("interrupted; \"" + o.out + "\" was not written", host::cli::SignalStatus(stop.signal()));
    }
    const uint32_t time = schedule.TimeOf(k);
    const auto start = std::chrono::steady_clock::now();
    try {
      mode.session->Frame(time);
    } catch (const std::exception& e) {
      throw CommandError("mode \"" + mode.session->Name() + "\": onFrame failed at " + std::to_string(time) +
                         " ms: " + e.what());
    }
    durations.push_back(static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()));
    if (gif) {
      raster.Draw(mode.session->Pixels(), image);
      if (o.palette == "exact") {
        if (!host::QuantizeExact(image, indexed, &stop.flag())) {
          throw CommandError("frame " + std::to_string(k + 1) +
                             " has more than 256 colours, which --palette exact refuses; \"" + o.out +
                             "\" was not written");
        }
      } else {
        host::QuantizeMedianCut(image, indexed, &stop.flag());
      }
      gif->AddFrame(indexed, schedule.DelayCentiseconds(k));
    }
    progress.Update(k + 1);
  }
  if (format == Format::Png) {
    raster.Draw(mode.session->Pixels(), image);
    host::WritePng(file, image, &stop.flag());
  }
  host::cli::ExitMode(mode);
  if (gif) gif->Finish();
  file.Commit();
  progress.Clear();

  if (o.quiet) return;
  struct stat info {};
  const long long bytes = ::stat(o.out.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
  const host::FrameStats stats = host::Summarise(durations);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::cout << "wrote " << o.out << ": ";
  if (format == Format::Gif) {
    std::cout << frames << (frames == 1 ? " frame, " : " frames, ") << raster.width() << "x" << raster.height()
              << " pixels, " << Fixed(static_cast<double>(schedule.OffsetOf(frames)) / 1000.0, 2) << " s at "
              << o.fps << " fps";
  } else {
    std::cout << raster.width() << "x" << raster.height() << " pixels, frame " << frames << " at "
              << schedule.TimeOf(frames - 1) << " ms";
  }
  std::cout << ", " << Size(bytes) << "\n";
  std::cout << "frame time: median " << Fixed(stats.medianNs / 1e6, 3) << " ms, max "
            << Fixed(stats.maxNs / 1e6, 3) << " ms (" << mode.session->LightCount() << " lights of "
            << mode.layout.source << ", " << threads << " threads)\n";
  std::cout.flush();
}

}  // namespace

void RegisterRenderCommand(CLI::App& app) {
  auto options = std::make_shared<RenderOptions>();
  CLI::App* render = app.add_subcommand("render", "render frames to an animated GIF or a PNG");
  host::cli::AddModeOptions(*render, options->mode);
  render->add_option("--out,-o", options->out, "the picture to write: NAME.gif (animated) or NAME.png (last frame)")
      ->required()
      ->type_name("FILE");
  render->add_option("--fps", options->fps, "frames per second of the host being imitated")
      ->capture_default_str()
      ->check(CLI::Range(1u, host::kMaxFps));
  auto* seconds = render->add_option("--seconds", options->seconds, "length of the run (GIF default 3)")
                      ->check(host::cli::Seconds(3600));
  auto* frames = render->add_option("--frames", options->frames, "number of frames instead of --seconds")
                     ->check(CLI::Range(uint64_t{1}, kMaxFrames));
  seconds->excludes(frames);
  render->add_option("--start-ms", options->startMs, "time of the first frame in milliseconds")
      ->capture_default_str();
  render->add_option("--view", options->view, "how a 3-D layout is seen")
      ->capture_default_str()
      ->check(CLI::IsMember({"front", "top", "side"}));
  render->add_option("--scale", options->scale, "picture pixels per light (default: fit about 512 pixels)")
      ->check(CLI::Range(1u, 256u));
  render->add_option("--palette", options->palette,
                     "GIF colours: median (median cut when a frame has more than 256 colours) or exact "
                     "(refuse such a frame)")
      ->capture_default_str()
      ->check(CLI::IsMember({"median", "exact"}));
  render->add_flag("--quiet,-q", options->quiet, "no progress bar and no summary");
  render->callback([options] {
    // First of all, so that no signal can end the run between the temporary
    // file's creation and its removal.
    host::StopSignal stop;
    try {
      Render(*options, stop);
    } catch (const host::Interrupted&) {
      throw CommandError("interrupted; \"" + options->out + "\" was not written",
                         host::cli::SignalStatus(stop.signal()));
    }
  });
}
