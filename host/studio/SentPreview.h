// The studio's view "as sent": each zone's lights as one of its outputs
// puts them on the wire (the output's brightness at the zone's level, its
// gamma, its power limit), in RGB whatever the output's byte order, so a
// person sees what the lights will show beside what the mode rendered. A
// zone's lights go to every output this host sends it with; which one's
// correction is shown is chosen by the output's name (its Describe(), as
// the status names it), the first by default. A zone without outputs is
// shown as an output with no correction would send it (its level alone).
//
// Each zone has a correction of its own, made again when the zones, their
// outputs or the choice change (a reload); its power figures are its own
// and count nowhere else.
//
// Ownership: owns the corrections.
// Threads: [main-thread] (the frame loop's: reads the zones' frames).
// Errors: none; a correction that cannot be made (power settings the
// output itself refused) shows its zone black.
#pragma once

#include <map>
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
  // Shows `zone` as `output` sends it; the refusal when the zone has no
  // output of that name.
  std::string Choose(const show::ZoneRunner& zone, const std::string& output);
  // The name of the output `zone` is shown as, "" when it has none.
  std::string ChosenOutput(const show::ZoneRunner& zone) const;

 private:
  struct Zone {
    std::string name;
    show::OutputPlan output;  // the chosen one's plan
    bool hasOutput = false;
    std::size_t lights = 0;
    std::unique_ptr<send::OutputCorrection> correction;  // null: black
  };
  // The chosen output's index in the zone's outputs, or -1 for none.
  int ChosenIndex(const show::ZoneRunner& zone) const;
  void Refit(const show::Show& show);

  std::map<std::string, std::string> chosen_;  // zone -> output name
  std::vector<Zone> zones_;
  std::vector<uint8_t> wire_;
};

}  // namespace host::studio
