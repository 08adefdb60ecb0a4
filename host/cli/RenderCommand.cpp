// The file is written to a temporary name beside the destination and renamed
// only when every frame is in, so a failed or interrupted run leaves no
// broken picture. GIF frames keep their exact colours when a frame has at
// most 256 (always so for up to 256 lights); beyond that --palette median
// reduces each frame by median cut and --palette exact refuses.
#include "host/cli/RenderCommand.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/cli/CommonOptions.h"
#include "host/cli/Progress.h"
#include "host/cli/Validators.h"
#include "host/picture/AtomicFile.h"
#include "host/picture/GifWriter.h"
#include "host/picture/PngWriter.h"
#include "host/picture/Quantize.h"
#include "host/picture/Raster.h"
#include "host/run/FrameLoop.h"
#include "host/run/FrameSchedule.h"
#include "host/run/FrameStats.h"
#include "host/util/Interrupted.h"
#include "host/util/StopSignal.h"
#include "host/util/Text.h"

namespace host::cli {

namespace {

using host::text::EndsWithNoCase;
using host::text::Fixed;

// The longest run: an hour of frames at the highest rate.
constexpr unsigned kMaxSeconds = 3600;
constexpr uint64_t kMaxRunFrames = uint64_t{kMaxSeconds} * host::kMaxFps;
// A GIF keeps every frame; a PNG keeps only the last, so only a GIF's
// frames are bounded by what one file may hold.
constexpr uint64_t kMaxGifFrames = 100000;
// Applies to a GIF only; a PNG with no length given is a single frame.
constexpr double kDefaultGifSeconds = 3.0;

struct RenderOptions {
  ModeOptions mode;
  std::string out;
  unsigned fps = 30;
  double seconds = 0;   // 0: not given
  uint64_t frames = 0;  // 0: not given
  uint32_t startMs = 0;
  std::string view = "front";
  // Stays 0 unless --scale is given, and is handed to the raster as it is.
  unsigned scale = 0;
  std::string palette = "median";
  bool quiet = false;
};

enum class Format { kGif, kPng };

Format FormatOf(const std::string& out) {
  if (EndsWithNoCase(out, ".gif")) return Format::kGif;
  if (EndsWithNoCase(out, ".png")) return Format::kPng;
  throw CommandError("--out must name a .gif or .png file, not " + text::Quote(out));
}

// An explicit frame count wins, then the seconds, then the default for the format. With nothing
// given at 30 fps a GIF gets 3.0 * 30 = 90 frames and a PNG gets 1.
uint64_t FrameCount(const RenderOptions& o, Format format) {
  uint64_t frames = o.frames;
  if (frames == 0) {
    const double seconds = o.seconds > 0 ? o.seconds : (format == Format::kGif ? kDefaultGifSeconds : 0);
    // Rounds to the nearest frame, halves upwards: 2.5 s at 25 fps is 62.5 and becomes 63.
    frames = seconds > 0 ? static_cast<uint64_t>(std::llround(seconds * o.fps)) : 1;
    // A very short run such as 0.01 s at 30 fps rounds to 0 frames. At least one is needed,
    // because the PNG is written at the last frame and the summary computes `frames - 1`.
    if (frames == 0) frames = 1;
  }
  // This has to be tested here because --seconds can exceed the limit too: an hour at 30 fps is
  // 108000 frames.
  if (format == Format::kGif && frames > kMaxGifFrames) {
    throw CommandError(std::to_string(frames) + " frames are more than the " + std::to_string(kMaxGifFrames) +
                       " a GIF may hold (a PNG keeps only the last frame)");
  }
  return frames;
}

std::string Size(long long bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 1024 * 1024) return Fixed(static_cast<double>(bytes) / 1024.0, 1) + " KiB";
  return Fixed(static_cast<double>(bytes) / (1024.0 * 1024.0), 1) + " MiB";
}

// Where the frames go: every frame into the GIF, or the last into the PNG,
// all under the temporary name until Commit.
class Picture {
 public:
  Picture(const RenderOptions& o, Format format, const host::Layout& layout, const std::atomic<bool>* stop)
      : out_(o.out), exact_(o.palette == "exact"), stop_(stop), raster_(layout, RasterOptionsOf(o)), file_(o.out) {
    // From here on a non-null gif_ is what tells the two formats apart; Add and Commit look at
    // nothing else.
    if (format == Format::kGif) {
      gif_ = std::make_unique<host::GifWriter>(file_, raster_.width(), raster_.height(), stop_);
    }
  }

  // Frame k (0-based) of the run, `last` for the run's final one.
  void Add(const std::vector<pixel>& pixels, uint64_t k, bool last, const host::FrameSchedule& schedule) {
    if (!gif_) {
      // The earlier frames of a PNG run are still computed by the session, so a mode that builds
      // on its previous frames arrives at the right last picture; only drawing and encoding are
      // saved.
      if (!last) return;
      raster_.Draw(pixels, image_);
      host::WritePng(file_, image_, stop_);
      return;
    }
    raster_.Draw(pixels, image_);
    if (!exact_) {
      host::QuantizeMedianCut(image_, indexed_, stop_);
    } else if (!host::QuantizeExact(image_, indexed_, stop_)) {
      // Frames are counted from 1 for the user. The exception leaves before Commit is reached, so
      // the frames already encoded never get the final name.
      throw CommandError("frame " + std::to_string(k + 1) + " has more than 256 colours, which --palette exact " +
                         "refuses; \"" + out_ + "\" was not written");
    }
    // GIF delays are whole hundredths of a second. At 30 fps a frame lasts 3.33 of them, which no
    // single delay can match, so the delay is asked for frame by frame.
    gif_->AddFrame(indexed_, schedule.DelayCentiseconds(k));
  }

  // The GIF must be finished before its file is committed. A PNG needs no such step, as Add has
  // written it whole.
  void Commit() {
    if (gif_) gif_->Finish();
    file_.Commit();
  }

  const host::Raster& raster() const { return raster_; }

 private:
  static host::RasterOptions RasterOptionsOf(const RenderOptions& o) {
    host::RasterOptions options;
    options.view = host::ParseView(o.view);
    options.cellPx = o.scale;
    return options;
  }

  std::string out_;
  bool exact_;
  const std::atomic<bool>* stop_;  // seen inside the encoders, so a stop never waits for a whole picture
  host::Raster raster_;
  host::AtomicFile file_;
  // Built on file_ and therefore declared after it: members are destroyed in reverse order, so the
  // writer goes before the file.
  std::unique_ptr<host::GifWriter> gif_;
  host::RgbImage image_;
  host::IndexedImage indexed_;
};

void PrintSummary(const RenderOptions& o, Format format, uint64_t frames, const host::FrameSchedule& schedule,
                  const OpenedMode& mode, const host::Raster& raster,
                  const std::vector<uint64_t>& durations) {
  struct stat info {};
  // Works only after Commit, when the file has its final name. If the size cannot be read, 0 is
  // shown and the summary goes on.
  const long long bytes = ::stat(o.out.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
  const host::FrameStats stats = host::Summarise(durations);
  // hardware_concurrency may return 0 when the number is unknown, so at least one thread is
  // reported.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::cout << "wrote " << o.out << ": ";
  if (format == Format::kGif) {
    // The offset of the frame after the last one is the end of the run, so the last frame's own
    // duration is included.
    std::cout << host::text::Counted(frames, "frame") << ", " << raster.width() << "x" << raster.height()
              << " pixels, " << Fixed(static_cast<double>(schedule.OffsetOf(frames)) / 1000.0, 2) << " s at "
              << o.fps << " fps";
  } else {
    std::cout << raster.width() << "x" << raster.height() << " pixels, frame " << frames << " at "
              << schedule.TimeOf(frames - 1) << " ms";
  }
  std::cout << ", " << Size(bytes) << "\n";
  std::cout << "frame time: median " << Fixed(stats.medianNs / 1e6, 3) << " ms, max " << Fixed(stats.maxNs / 1e6, 3)
            << " ms (" << host::text::Counted(mode.session->LightCount(), "light") << " of " << mode.layout.source
            << ", " << host::text::Counted(threads, "thread") << ")\n";
  std::cout.flush();
}

// The file name and the frame count are checked before the mode is opened, so a mistake there
// costs no loading. The picture needs the opened mode's layout, and it is set up before EnterMode
// so that a bad destination is found before any frame runs.
void Render(const RenderOptions& o, host::StopSignal& stop) {
  const Format format = FormatOf(o.out);
  const uint64_t frames = FrameCount(o, format);
  const host::FrameSchedule schedule(o.fps, o.startMs);

  OpenedMode mode = OpenMode(o.mode, &stop.flag());
  Picture picture(o, format, mode.layout, &stop.flag());

  EnterMode(mode);
  Progress progress(!o.quiet, frames, "rendering");
  std::vector<uint64_t> durations;
  // A PNG run may be far longer than a GIF, so the reservation is capped at 100000 entries, about
  // 800 kB; beyond that the vector grows as needed.
  durations.reserve(std::min(frames, kMaxGifFrames));
  for (uint64_t k = 0; k < frames; ++k) {
    // Tested before each frame. As the exception unwinds, the progress bar erases itself and the
    // picture is dropped without a commit.
    if (stop.requested()) {
      throw CommandError("interrupted; \"" + o.out + "\" was not written", SignalStatus(stop.signal()));
    }
    // The frame must be computed before its pixels are read on the next line. Drawing and encoding
    // happen outside this call and do not count towards the frame time.
    durations.push_back(static_cast<uint64_t>(host::TimedFrame(*mode.session, schedule.TimeOf(k)).count()));
    picture.Add(mode.session->Pixels(), k, k + 1 == frames, schedule);
    progress.Update(k + 1);
  }
  ExitMode(mode);
  picture.Commit();
  // Erases the bar before the summary is printed, so the two do not mix on a terminal.
  progress.Clear();
  if (!o.quiet) PrintSummary(o, format, frames, schedule, mode, picture.raster(), durations);
}

}  // namespace

void RegisterRenderCommand(CLI::App& app) {
  // Shared with the callback, which runs after this function has returned, while the parser writes
  // into the same fields.
  auto options = std::make_shared<RenderOptions>();
  CLI::App* render = app.add_subcommand("render", "render frames to an animated GIF or a PNG");
  AddModeOptions(*render, options->mode);
  render->add_option("--out,-o", options->out, "the picture to write: NAME.gif (animated) or NAME.png (last frame)")
      ->required()
      ->type_name("FILE");
  render->add_option("--fps", options->fps, "frames per second of the host being imitated")
      ->capture_default_str()
      ->check(CLI::Range(1u, host::kMaxFps));
  auto* seconds = render
                      ->add_option("--seconds", options->seconds,
                                   "length of the run (GIF default 3)")
                      ->check(Seconds(kMaxSeconds));
  // The range allows the larger PNG limit, because the format is known only from --out; FrameCount
  // applies the GIF limit later.
  auto* frames = render
                     ->add_option("--frames", options->frames,
                                  "number of frames instead of --seconds: at most " + std::to_string(kMaxGifFrames) +
                                      " for a GIF, " + std::to_string(kMaxRunFrames) + " for a PNG")
                     ->check(CLI::Range(uint64_t{1}, kMaxRunFrames));
  // With both refused by the parser, FrameCount never has to settle a conflict between the two.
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
      // Render notices a stop between frames by itself. One that arrives inside code given the
      // flag, such as an encoder, comes out as Interrupted and gets the same message and status
      // below.
      Render(*options, stop);
    } catch (const host::Interrupted&) {
      throw CommandError("interrupted; \"" + options->out + "\" was not written",
                         SignalStatus(stop.signal()));
    }
  });
}

}  // namespace host::cli
