// Show files as the reader takes them (ParseShow), whole documents.
//
// Invariants: a document is accepted or refused with at least one fault,
// each a line of its own, never anything else thrown; an accepted show
// written back (WriteShow) reads back to an equal spec, and writing that
// again gives the same text.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "host/show/ShowError.h"
#include "host/show/ShowFile.h"

namespace {

bool Equal(const host::show::ShowSpec& a, const host::show::ShowSpec& b) {
  return a.fps == b.fps && a.timezone == b.timezone && a.epochMs == b.epochMs && a.restartMinute == b.restartMinute &&
         a.folder == b.folder && a.leader == b.leader && a.mqtt == b.mqtt && a.zones == b.zones;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  host::show::ShowSpec spec;
  try {
    spec = host::show::ParseShow(text, "shows/evening");
  } catch (const host::show::ShowError& e) {
    FUZZ_CHECK(!e.errors().empty(), "a refusal without a fault");
    for (const std::string& line : e.errors()) {
      FUZZ_CHECK(!line.empty() && line.find('\n') == std::string::npos, line);
    }
    return 0;
  }
  const std::string written = host::show::WriteShow(spec);
  host::show::ShowSpec again;
  try {
    again = host::show::ParseShow(written, "shows/evening");
  } catch (const host::show::ShowError& e) {
    fuzz::Fail("a written-back show is refused", written + "\n" + e.what());
  }
  FUZZ_CHECK(Equal(spec, again), written);
  FUZZ_CHECK(host::show::WriteShow(again) == written, written);
  return 0;
}
