// The studio's view "as sent": each zone's lights as its first output puts
// them on the wire (the output's brightness at the zone's level, its
// gamma, its power limit), in RGB whatever the output's byte order, so a
// person sees what the lights will show beside what the mode rendered. A
// zone without outputs is shown as an output with no correction would send
// it (its level alone).
//
// Each zone has a correction of its own, made again when the zones or
// their outputs change (a reload); its power figures are its own and count
// nowhere else.
//
// Ownership: owns the corrections.
// Threads: [main-thread] (the frame loop's: reads the zones' frames).
// Errors: none; a correction that cannot be made (power settings the
// output itself refused) shows its zone black.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/send/OutputCorrection.h"
#include "host/show/Show.h"

namespace host::studio {

class SentPreview {
 public:
  // Appends every zone's lights, as sent, to `into` (its colours only).
  void Render(const show::Show& show, std::vector<pixel>& into);

 private:
  struct Zone {
    std::string name;
    std::vector<show::OutputSpec> outputs;
    std::size_t lights = 0;
    std::unique_ptr<send::OutputCorrection> correction;  // null: black
  };
  void Refit(const show::Show& show);

  std::vector<Zone> zones_;
  std::vector<uint8_t> wire_;
};

}  // namespace host::studio
