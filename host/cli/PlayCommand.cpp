// The picture is fitted to the terminal (one row kept for a status line) and
// refitted when the terminal is resized. Standard output must be a terminal:
// anywhere else the escape codes are megabytes of noise. Keys are read
// unbuffered (`q` quits) when standard input is a terminal too. The terminal
// is put back on every way out (end of --seconds, `q`, signal, error):
// colours reset, cursor shown, alternate screen left, input modes restored.
#include "host/cli/PlayCommand.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "host/cli/CommonOptions.h"
#include "host/cli/Validators.h"
#include "host/picture/Raster.h"
#include "host/run/FrameLoop.h"
#include "host/run/FrameRate.h"
#include "host/run/FrameStats.h"
#include "host/run/LiveClock.h"
#include "host/util/IgnoreSigpipe.h"
#include "host/util/StopSignal.h"
#include "host/util/Text.h"

namespace host::cli {

namespace {


struct PlayOptions {
  ModeOptions mode;
  unsigned fps = 30;
  double seconds = 0;  // 0: until interrupted
  uint32_t startMs = 0;
  std::string view = "front";
};

struct TerminalSize {
  unsigned columns = 80;
  unsigned rows = 24;
  bool operator!=(const TerminalSize& o) const { return columns != o.columns || rows != o.rows; }
};

TerminalSize QuerySize() {
  TerminalSize size;
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 1) {
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
  }
  return size;
}

// Writes all of `text`, carrying on after a signal so that no escape
// sequence is cut in half. False when the output is gone.
bool WriteAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Owns the terminal's state for the run: the alternate screen, the hidden
// cursor and, when standard input is a terminal, unbuffered input without
// echo (signals from the keyboard still work, so Ctrl-C stops as ever).
class TerminalGuard {
 public:
  TerminalGuard() {
    if (::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios raw = saved_;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 0;  // a read returns at once, with what was typed
      raw.c_cc[VTIME] = 0;
      keys_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    WriteAll("\x1b[?1049h\x1b[?25l\x1b[2J");
  }
  ~TerminalGuard() {
    WriteAll("\x1b[0m\x1b[?25h\x1b[?1049l");
    if (keys_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // True once `q` (or `Q`) was typed.
  bool QuitTyped() {
    char keys[64];
    const ssize_t n = keys_ ? ::read(STDIN_FILENO, keys, sizeof keys) : 0;
    for (ssize_t i = 0; i < n; ++i) {
      if (keys[i] == 'q' || keys[i] == 'Q') return true;
    }
    return false;
  }

 private:
  host::IgnoreSigpipe ignoreSigpipe_;  // a closed terminal ends the run, not the process
  termios saved_{};
  bool keys_ = false;
};

void AppendColor(std::string& out, const char* which, RGB_t c) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "\x1b[%s;2;%u;%u;%um", which, c.r, c.g, c.b);
  out += buffer;
}

// One frame: rows of upper half blocks, then the status line.
void Compose(const host::RgbImage& image, const std::string& status, unsigned columns, std::string& out) {
  out.assign("\x1b[H");
  for (unsigned y = 0; y < image.height; y += 2) {
    bool first = true;
    RGB_t fg{}, bg{};
    for (unsigned x = 0; x < image.width; ++x) {
      const RGB_t upper = image.At(x, y);
      const RGB_t lower = y + 1 < image.height ? image.At(x, y + 1) : RGB_t{0, 0, 0};
      if (first || upper != fg) AppendColor(out, "38", upper);
      if (first || lower != bg) AppendColor(out, "48", lower);
      first = false;
      fg = upper;
      bg = lower;
      out += "\xE2\x96\x80";  // U+2580 UPPER HALF BLOCK
    }
    out += "\x1b[0m\x1b[K\r\n";
  }
  out += "\x1b[0m\x1b[K";
  out += status.size() > columns ? status.substr(0, columns) : status;
}

std::string Status(const OpenedMode& mode, const PlayOptions& o, const host::LiveFrame& frame,
                   double achievedFps) {
  const std::string rate = achievedFps > 0 ? host::text::Fixed(achievedFps, 1) : "-";
  return mode.session->Name() + "  " + mode.layout.source + "  " +
         host::text::Counted(mode.session->LightCount(), "light") + "  " + rate + " of " + std::to_string(o.fps) +
         " fps  frame " + host::text::Fixed(static_cast<double>(frame.took.count()) / 1e6, 2) +
         " ms  t=" + std::to_string(frame.timeMs) + " ms  q or Ctrl-C stops";
}

void Play(const PlayOptions& o) {
  if (::isatty(STDOUT_FILENO) != 1) {
    throw CommandError("play draws on a terminal, and standard output is not one (to write frames to a file, use "
                       "modehost render)");
  }
  host::RasterOptions rasterOptions;
  rasterOptions.view = host::ParseView(o.view);

  OpenedMode mode = OpenMode(o.mode);
  TerminalSize size = QuerySize();
  const auto fit = [&](const TerminalSize& s) {
    rasterOptions.fitWidth = rasterOptions.maxWidth = s.columns;
    rasterOptions.fitHeight = rasterOptions.maxHeight = 2 * (s.rows - 1);
    return std::make_unique<host::Raster>(mode.layout, rasterOptions);
  };
  std::unique_ptr<host::Raster> raster = fit(size);

  host::StopSignal stop;
  TerminalGuard terminal;
  EnterMode(mode);
  host::LiveOptions live;
  live.fps = o.fps;
  live.seconds = o.seconds;
  live.frameTime = [&o](host::SteadyClock::time_point now, host::SteadyClock::time_point origin) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - origin).count();
    return static_cast<uint32_t>(o.startMs + static_cast<uint64_t>(ms));  // wraps modulo 2^32
  };
  host::RgbImage image;
  std::string text;
  host::FrameRate rate;
  const auto show = [&](const host::LiveFrame& frame) {
    if (terminal.QuitTyped()) return false;
    const TerminalSize now = QuerySize();
    if (now != size) {
      size = now;
      raster = fit(size);
      WriteAll("\x1b[0m\x1b[2J");
    }
    raster->Draw(mode.session->Pixels(), image);
    rate.Add(frame.at);
    Compose(image, Status(mode, o, frame, rate.PerSecond()), size.columns, text);
    return WriteAll(text);
  };
  host::RunLive(*mode.session, live, stop.flag(), show);
  ExitMode(mode);
}

}  // namespace

void RegisterPlayCommand(CLI::App& app) {
  auto options = std::make_shared<PlayOptions>();
  CLI::App* play = app.add_subcommand("play", "show the mode live in the terminal (24-bit colour)");
  AddModeOptions(*play, options->mode);
  play->add_option("--fps", options->fps, "frames per second")
      ->capture_default_str()
      ->check(CLI::Range(1u, host::kMaxFps));
  play->add_option("--seconds", options->seconds, "stop after this long (default: run until q or Ctrl-C)")
      ->check(Seconds(86400));
  play->add_option("--start-ms", options->startMs, "time of the first frame in milliseconds")
      ->capture_default_str();
  play->add_option("--view", options->view, "how a 3-D layout is seen")
      ->capture_default_str()
      ->check(CLI::IsMember({"front", "top", "side"}));
  play->callback([options] { Play(*options); });
}

}  // namespace host::cli
