/*
 * Reads a layout from its textual description, prints its size and typical spacing, and optionally
 * writes it out as positions or as a wiring picture. The parser fills a shared options object, and
 * its callback passes that to Run, which picks the format from the file name, parses the layout,
 * prints the figures and then writes. Output goes through an AtomicFile whose Commit comes last,
 * so an exception on the way skips it. One stop flag is passed to the parser and the PNG encoder,
 * and an interruption is turned into a CommandError with the signal's status in the callback.
 */
#include "host/cli/LayoutCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "host/cli/CommonOptions.h"
#include "host/layout/Layout.h"
#include "host/layout/LayoutWriter.h"
#include "host/layout/Spacing.h"
#include "host/picture/AtomicFile.h"
#include "host/picture/PngWriter.h"
#include "host/picture/WiringMap.h"
#include "host/util/Interrupted.h"
#include "host/util/StopSignal.h"
#include "host/util/Text.h"

namespace host::cli {

namespace {


struct LayoutOptions {
  std::string layout;
  std::string out;
  std::string view = "front";
  unsigned size = 1024;
  // 0 stands for "not given", and Run then reports the step that LabelStep picks. The option's own
  // check starts at 1, so a user cannot enter 0.
  unsigned labelEvery = 0;
};

enum class Format { kNone, kJson, kCsv, kPng };

// The ending alone decides, in upper or lower case. No name at all is valid and means that only
// the figures are printed.
Format FormatOf(const std::string& out) {
  if (out.empty()) return Format::kNone;
  if (host::text::EndsWithNoCase(out, ".json")) return Format::kJson;
  if (host::text::EndsWithNoCase(out, ".csv")) return Format::kCsv;
  if (host::text::EndsWithNoCase(out, ".png")) return Format::kPng;
  throw CommandError("--out must name a .json, .csv or .png file, not " + text::Quote(out));
}

// Millimetres with at most three decimals, trailing zeros dropped.
std::string Mm(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  // There are always three decimals at this point, so stripping zeros stops at the decimal point
  // at the latest: "12.500" becomes "12.5", and "100.000" becomes "100." and then "100".
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  // A tiny negative such as -0.0001 is rounded to "-0.000" and stripped to "-0"; the sign would
  // only confuse.
  return text == "-0" ? "0" : text;
}

void PrintStats(const host::Layout& layout) {
  // Both corners start from the first light, so the layout must hold at least one.
  XYZ_t low = layout.points[0], high = low;
  for (const XYZ_t& p : layout.points) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  const double extent = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
  // The second argument scales with the layout, with a floor for tiny ones: an extent of 2000 mm
  // gives 0.002, and anything up to 1 mm gives 0.000001.
  const double spacing = host::MedianNearestDistance(layout.points, 1e-6 * std::max(1.0, extent));
  const std::size_t n = layout.points.size();
  std::cout << layout.source << ": " << n << (n == 1 ? " light\n" : " lights\n");
  std::cout << "extent: x " << Mm(low.x) << " to " << Mm(high.x) << ", y " << Mm(low.y) << " to " << Mm(high.y)
            << ", z " << Mm(low.z) << " to " << Mm(high.z) << " mm (" << Mm(high.x - low.x) << " x "
            << Mm(high.y - low.y) << " x " << Mm(high.z - low.z) << " mm)\n";
  if (spacing > 0) {
    std::cout << "spacing: " << Mm(spacing) << " mm (median distance to the nearest light)\n";
  } else {
    std::cout << "spacing: none (all lights at one position)\n";
  }
}

void WriteText(host::AtomicFile& file, const std::string& text) {
  if (!file.Write(text.data(), text.size())) file.FailWrite();
}

// The file name is judged first, so a wrong ending is reported before the layout is parsed. The
// figures are printed before any writing starts and therefore appear even if the file fails.
void Run(const LayoutOptions& o, const host::StopSignal& stop) {
  const Format format = FormatOf(o.out);
  const host::Layout layout = host::ParseLayout(o.layout, &stop.flag());
  PrintStats(layout);
  if (format == Format::kNone) return;
  host::AtomicFile file(o.out);
  std::string what;
  if (format == Format::kPng) {
    host::WiringMapOptions map;
    map.view = host::ParseView(o.view);
    map.size = o.size;
    map.labelEvery = o.labelEvery;
    const host::RgbImage image = host::DrawWiringMap(layout, map);
    // DrawWiringMap is not given the stop flag, so a request that came in while it was drawing is
    // noticed here, before encoding begins.
    host::ThrowIfStopped(&stop.flag());
    host::WritePng(file, image, &stop.flag());
    // Works out the label step again for the message only; 0 in the options means the automatic
    // step for this number of lights.
    const unsigned step = map.labelEvery > 0 ? map.labelEvery : host::LabelStep(layout.points.size());
    what = std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels, wiring from light 0, " +
           (step == 1 ? std::string("every index shown") : "every " + std::to_string(step) + " lights numbered");
  } else {
    WriteText(file, format == Format::kJson ? host::LayoutToJson(layout) : host::LayoutToCsv(layout));
    what = std::to_string(layout.points.size()) + " positions";
  }
  // The success message must stay behind this call, since until then nothing stands under the
  // final name.
  file.Commit();
  std::cout << "wrote " << o.out << ": " << what << "\n";
  std::cout.flush();
}

}  // namespace

void RegisterLayoutCommand(CLI::App& app) {
  auto options = std::make_shared<LayoutOptions>();
  CLI::App* layout = app.add_subcommand("layout", "describe a layout, convert it, or draw its wiring");
  layout->add_option("layout", options->layout,
                     "the layout, as --layout takes it: grid:WxH[@P][:WIRING], strip:N[@P], ring:N[@P], "
                     "cube:N[@P][:WIRING], a .json or .csv file, pieces joined with +")
      ->required()
      ->type_name("LAYOUT");
  layout->add_option("--out,-o", options->out,
                     "write NAME.json or NAME.csv (the positions) or NAME.png (the wiring path)")
      ->type_name("FILE");
  layout->add_option("--view", options->view, "how a 3-D layout is seen in the picture")
      ->capture_default_str()
      ->check(CLI::IsMember({"front", "top", "side"}));
  layout->add_option("--size", options->size, "the picture's long side in pixels, about")
      ->capture_default_str()
      ->check(CLI::Range(64u, 4096u));
  layout->add_option("--label-every", options->labelEvery, "number every Nth light (default: about 40 labels)")
      ->check(CLI::Range(1u, 1u << 22));
  layout->callback([options] {
    // Declared outside the try block because the handler still asks it which signal arrived.
    host::StopSignal stop;
    try {
      Run(*options, stop);
    } catch (const host::Interrupted&) {
      // Without --out there was no file to lose, so the message is just "interrupted".
      const std::string lost = options->out.empty() ? "" : "; \"" + options->out + "\" was not written";
      throw CommandError("interrupted" + lost, SignalStatus(stop.signal()));
    }
  });
}

}  // namespace host::cli
