// A small host that loads the built plasma.so the way a lighting-control host
// does and follows the host contract: CreateMode, settings listed and changed
// by text, onEnter, frames, onExit, DestroyMode. Its frames are compared with
// those of a statically linked Plasma.
#include <cxxabi.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/ColorGenerator.h"
#include "framework/MultiThreadedMode.h"
#include "framework/Parameter.h"
#include "host/session/Plugin.h"
#include "plasma/Plasma.h"
#include "tests/plasma/PlasmaTestSupport.h"

#ifndef PLASMA_SO_PATH
#error "PLASMA_SO_PATH must name the built plasma.so"
#endif

using plasma_test::Colors;
using plasma_test::CountingController;
using plasma_test::MakeZone;
using plasma_test::SameColors;

namespace {

using CreateModeFn = Mode* (*)(ParametersController&);
using DestroyModeFn = void (*)(Mode*);

// Loaded exactly as modehost loads a mode (RTLD_NOW | RTLD_LOCAL).
struct Library {
  // Must stay the first member: members are initialised in declaration order, and the two function
  // pointers below are read from it.
  host::Plugin plugin{PLASMA_SO_PATH};
  CreateModeFn create = plugin.factory().create;
  DestroyModeFn destroy = plugin.factory().destroy;
  void* symbol(const char* name) const { return plugin.Symbol(name); }
};

// The library stays loaded for the whole test program: modes must not
// outlive it, and loading once mirrors a host.
Library& Lib() {
  static Library library;
  return library;
}

// Gives a mode back to the library that made it instead of deleting it in this program. unique_ptr
// skips the call when it holds null.
struct ModeDeleter {
  void operator()(Mode* mode) const { Lib().destroy(mode); }
};
using ModePtr = std::unique_ptr<Mode, ModeDeleter>;

std::vector<std::string> Names(const std::vector<Parameter*>& list) {
  std::vector<std::string> names;
  for (const Parameter* p : list) names.push_back(p->name);
  return names;
}

// Asks the mode for its list on each call, so a setting that the current colour mode does not show
// is not found, and the exception fails the test.
Parameter& Find(Mode& mode, const std::string& name) {
  for (Parameter* p : mode.GetModeParameters()) {
    if (p->name == name) return *p;
  }
  throw std::runtime_error("no setting " + name);
}

// Sets a listed setting by text, as a host does, and re-reads the list
// whenever the library reports a change.
class Host {
 public:
  explicit Host(Mode& mode, CountingController& controller) : mode_(mode), controller_(controller) {
    list_ = mode.GetModeParameters();
    // Creating the mode has already notified the controller, so that count is taken as seen and
    // the first Set does not mistake it for a change.
    seen_ = controller.calls;
  }

  void Set(const std::string& name, const std::string& text) {
    Find(mode_, name).from_string(text);
    // The list is read again only when the counter has moved. If the library changed its settings
    // without notifying, Listed() would keep the old names and the comparison in the test would
    // fail.
    if (controller_.calls != seen_) {
      seen_ = controller_.calls;
      list_ = mode_.GetModeParameters();
    }
  }

  std::vector<std::string> Listed() const { return Names(list_); }

 private:
  Mode& mode_;
  CountingController& controller_;
  std::vector<Parameter*> list_;
  // Value of controller_.calls when list_ was last read.
  int seen_;
};

// Names and order are compared exactly with what the library lists, so a spelling here, "Chabge"
// included, must match the library's own.
const std::vector<std::string> kPlasmaSettings = {
    "Scale",       "Color Chabge Rate", "Brightness Change Rate",
    "Full Bright", "Full Dark",         "Color Roll Time"};

// Builds an expected list: the colour settings shown at the moment come first, then the plasma's
// own. head is a copy, so the caller's list is left alone.
std::vector<std::string> WithPlasma(std::vector<std::string> head) {
  head.insert(head.end(), kPlasmaSettings.begin(), kPlasmaSettings.end());
  return head;
}

// Renders the given frames on a fresh zone and returns the colours of each.
std::vector<std::vector<RGB_t>> RenderFrames(Mode& mode, const std::vector<unsigned>& times,
                                             size_t pixels) {
  Scene scene;
  // The same pixel count gives the same positions each time, so frames from two modes can be
  // compared pixel by pixel.
  Zone zone = MakeZone(pixels);
  mode.onEnter(scene, zone);
  std::vector<std::vector<RGB_t>> frames;
  for (unsigned t : times) {
    mode.onFrame(zone, t);
    // Copied at once, because the next frame draws into the same zone.
    frames.push_back(Colors(zone));
  }
  mode.onExit();
  return frames;
}

// The defined symbols of a shared object's dynamic symbol table, demangled.
std::set<std::string> ExportedSymbols(const char* path) {
  // Reads the file itself rather than asking the loader. A file that is unreadable, too short or
  // not 64-bit ELF gives an empty set, which the caller must check for.
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  auto fits = [&](uint64_t offset, uint64_t size) {
    // Written with a subtraction because offset + size could wrap: 16 plus 2^64 - 8 would come out
    // as 8 and seem to fit.
    return offset <= file.size() && size <= file.size() - offset;
  };
  std::set<std::string> names;
  Elf64_Ehdr eh;
  if (!fits(0, sizeof eh)) return names;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
    return names;
  // Copies a section header out of the file, since the bytes need not be aligned for the struct.
  // An index or position out of range gives a zeroed header: its type is not SHT_DYNSYM, and used
  // as a string table its size 0 makes every name get skipped.
  auto section = [&](unsigned i) {
    Elf64_Shdr sh{};
    const uint64_t at = eh.e_shoff + uint64_t(i) * eh.e_shentsize;
    if (i < eh.e_shnum && fits(at, sizeof sh)) std::memcpy(&sh, file.data() + at, sizeof sh);
    return sh;
  };
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr symtab = section(i);
    // The entry size is checked because the loop below steps by sizeof(Elf64_Sym).
    if (symtab.sh_type != SHT_DYNSYM || symtab.sh_entsize != sizeof(Elf64_Sym)) continue;
    // For a symbol table, sh_link is the section index of the string table holding its names.
    const Elf64_Shdr strtab = section(symtab.sh_link);
    if (!fits(symtab.sh_offset, symtab.sh_size) || !fits(strtab.sh_offset, strtab.sh_size))
      continue;
    // Entry 0 is the reserved null symbol. The division drops an incomplete entry at the end.
    for (uint64_t k = 1; k < symtab.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym sym;
      std::memcpy(&sym, file.data() + symtab.sh_offset + k * sizeof sym, sizeof sym);
      // Local entries (the section symbols Arm's linker adds) export nothing.
      if (sym.st_shndx == SHN_UNDEF || ELF64_ST_BIND(sym.st_info) == STB_LOCAL ||
          sym.st_name >= strtab.sh_size)
        continue;
      const char* raw = file.data() + strtab.sh_offset + sym.st_name;
      // The length is bounded by the rest of the table, so a name without a terminator cannot run
      // past it.
      const std::string mangled(raw, strnlen(raw, strtab.sh_size - sym.st_name));
      int status = 0;
      // A plain C name such as CreateMode does not demangle and is kept as it stands. The result
      // comes from malloc, hence the free below. Variants of one constructor demangle to the same
      // text and become one entry in the set.
      char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
      names.insert(status == 0 && demangled != nullptr ? std::string(demangled) : mangled);
      std::free(demangled);
    }
  }
  return names;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Deliberately has no standard base class, so a handler for std::exception would not catch it. The
// token shows that the thrown value arrives intact.
struct HostRefusal {
  int token;
};

class RefusingController : public ParametersController {
 public:
  void ParametersChanged() override { throw HostRefusal{42}; }
};

}  // namespace

TEST(PlasmaLibrary, ExportsExactlyTheIntendedSymbols) {
  const std::set<std::string> exported = ExportedSymbols(PLASMA_SO_PATH);
  ASSERT_FALSE(exported.empty());

  const std::set<std::string> exact = {
      "CreateMode",
      "DestroyMode",
      "black",
      "pretty_colors",
      "Mode::name[abi:cxx11]() const",
      "Mode::colorwheel(unsigned int) const",
      "typeinfo for Mode",
      "typeinfo name for Mode",
      "vtable for Mode",
      "typeinfo for MultiThreadedMode",
      "typeinfo name for MultiThreadedMode",
      "vtable for MultiThreadedMode",
      "typeinfo for Plasma",
      "typeinfo name for Plasma",
      "vtable for Plasma",
      "typeinfo for mapbox::util::bad_variant_access",
      "typeinfo name for mapbox::util::bad_variant_access",
  };
  // Any name that starts with one of these is accepted. Type information and vtables start with
  // other words, so for these classes they would still be reported as unexpected.
  const char* const families[] = {
      "Parameter::", "Params::", "ColorGenerator::", "cube_bounds::", "contains("};
  for (const std::string& name : exported) {
    bool allowed = exact.count(name) != 0;
    for (const char* family : families) allowed = allowed || StartsWith(name, family);
    EXPECT_TRUE(allowed) << "unexpected export: " << name;
  }

  // The loop above finds extra names, this one finds missing names; both are needed for an exact
  // match.
  for (const std::string& name : exact) EXPECT_EQ(exported.count(name), 1u) << "missing: " << name;
  // Operations the plasma never calls are there as well: the framework is
  // linked in whole.
  const char* const needed[] = {
      "Parameter::setValue(",
      "Parameter::from_string(",
      "Parameter::to_string[abi:cxx11]() const",
      "Parameter::executeCommand(",
      "Parameter::RegisterForChange(",
      "Params::FloatVal(",
      "Params::IntVal(",
      "Params::Button(",
      "Params::Label(",
      "Params::ParameterBuilder::NoAdmin()",
      "contains(",
      "ColorGenerator::ColorGenerator(ParametersController&)",
      "ColorGenerator::GetColor(unsigned int) const",
      "ColorGenerator::LoopLength() const",
      "ColorGenerator::GetParameters()",
      "ColorGenerator::UpdateTransitions()",
      "cube_bounds::max_distance() const",
      "cube_bounds::max_distance_from(XYZ_t) const",
      "cube_bounds::contains(XYZ_t) const",
  };
  // Prefixes spare the test the full argument lists. The opening parenthesis in an entry keeps it
  // from matching a longer function name.
  for (const char* prefix : needed) {
    bool found = false;
    for (const std::string& name : exported) found = found || StartsWith(name, prefix);
    EXPECT_TRUE(found) << "missing: " << prefix;
  }

  EXPECT_NE(Lib().create, nullptr);
  EXPECT_NE(Lib().destroy, nullptr);
  EXPECT_NE(Lib().symbol("_ZTI6Plasma"), nullptr);
  // ofNoise(float, float, float) and the Plasma constructor have to stay hidden; the host gets its
  // plasma from CreateMode.
  EXPECT_EQ(Lib().symbol("_Z7ofNoisefff"), nullptr);
  EXPECT_EQ(Lib().symbol("_ZN6PlasmaC1ER20ParametersController"), nullptr);
}

TEST(PlasmaLibrary, FollowsTheHostContract) {
  // Declared before the mode so that it is destroyed after it: the mode was created with a
  // reference to this controller.
  CountingController controller;
  ModePtr mode(Lib().create(controller));
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(controller.calls, 1);
  EXPECT_EQ(mode->name(), "Plasma");
  // The host sees the library's own types.
  Plasma* plasma = dynamic_cast<Plasma*>(mode.get());
  ASSERT_NE(plasma, nullptr);
  EXPECT_NE(dynamic_cast<MultiThreadedMode*>(mode.get()), nullptr);

  Host host(*mode, controller);
  EXPECT_EQ(host.Listed(), WithPlasma({"Color Mode", "moves", "Channel offset"}));
  host.Set("Color Mode", "Solid");
  EXPECT_EQ(controller.calls, 2);
  EXPECT_EQ(host.Listed(), WithPlasma({"Color Mode", "Solid"}));
  host.Set("Color Mode", "Chasers");
  EXPECT_EQ(host.Listed(), WithPlasma({"Color Mode"}));
  host.Set("Color Mode", "Colors");
  EXPECT_EQ(host.Listed(), WithPlasma({"Color Mode", "Count", "Color 1", "Color 2"}));
  host.Set("Count", "3");
  EXPECT_EQ(host.Listed(), WithPlasma({"Color Mode", "Count", "Color 1", "Color 2", "Color 3"}));
  host.Set("Color Mode", "Transitions");
  EXPECT_EQ(host.Listed(), WithPlasma({"Color Mode", "moves", "Channel offset"}));
  // One call from creation and one for each of the five changes: Solid, Chasers, Colors, Count and
  // Transitions.
  EXPECT_EQ(controller.calls, 6);

  host.Set("Scale", "0.35");
  EXPECT_EQ(Find(*mode, "Scale").to_string(), "0.350000");
  host.Set("Color Roll Time", "7.5");

  // A first frame at the all-ones time is not taken as the origin.
  const std::vector<std::vector<RGB_t>> frames =
      RenderFrames(*mode, {4294967295u, 1000, 1040, 12500}, 500);
  EXPECT_EQ(plasma->startTime, 1000u);

  // The picture must depend neither on the thread count nor on the path. 500 pixels do not divide
  // evenly by 3 or 16, so uneven shares are covered too.
  for (unsigned threads : {1u, 2u, 3u, 16u}) {
    for (Plasma::Path path : {Plasma::Path::kScalar, Plasma::Path::kFast}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      CountingController local;
      Plasma reference(local, threads, path);
      // Set from the same texts as the library's mode above, so both parse to the same numbers.
      // Change them together.
      reference.scale.from_string("0.35");
      reference.colorRollTime.from_string("7.5");
      const auto expected = RenderFrames(reference, {1000, 1040, 12500}, 500);
      for (size_t k = 0; k < expected.size(); ++k) {
        // frames[0] belongs to the all-ones time, which the reference does not render, so its
        // frame k pairs with frames[k + 1]; k = 0 is time 1000 in both.
        EXPECT_TRUE(SameColors(frames[k + 1], expected[k])) << "frame " << k;
      }
    }
  }
}

// With no drift (both change rates 0) a frame depends on its time only
// through the roll, which repeats every roll period.
TEST(PlasmaLibrary, PaletteRollsOncePerPeriod) {
  CountingController controller;
  ModePtr mode(Lib().create(controller));
  Host host(*mode, controller);
  host.Set("Color Chabge Rate", "0");
  host.Set("Brightness Change Rate", "0");
  // Brightness is a * (1 + bright + dark) - dark, where a is the mean of two noise values. With 0
  // and -1 this is a * 0 + 1 = 1 at every pixel, so only the palette shows.
  host.Set("Full Bright", "0");
  host.Set("Full Dark", "-1");  // full palette colour everywhere
  // The expectations fit a roll period of 5000 ms: 12500, 2500 and 7500 all leave 2500, half a
  // turn, while 10000 leaves 0. Going back in time does no harm here, as elapsed time is
  // multiplied by rates of 0.
  const auto frames = RenderFrames(*mode, {12500, 2500, 7500, 10000}, 400);
  EXPECT_TRUE(SameColors(frames[0], frames[1]));
  EXPECT_TRUE(SameColors(frames[0], frames[2]));
  EXPECT_FALSE(SameColors(frames[0], frames[3]));

  CountingController other;
  ModePtr still(Lib().create(other));
  Host stillHost(*still, other);
  for (const char* name : {"Color Chabge Rate", "Brightness Change Rate", "Full Bright"}) {
    stillHost.Set(name, "0");
  }
  stillHost.Set("Full Dark", "-1");
  stillHost.Set("Color Roll Time", "0");
  // A roll time of 0 means no roll at all, so even time 12500 must look like the frame at 10000,
  // where the roll is back at its start.
  EXPECT_TRUE(SameColors(RenderFrames(*still, {12500}, 400)[0], frames[3]));
}

// Which palette a frame came from shows in its pixels when F = 1.
TEST(PlasmaLibrary, ColorModesShowInThePixels) {
  struct Case {
    const char* name;
    // Applied in order. The choice of "Color Mode" has to come first, because settings such as
    // "Solid" can be found only once that mode lists them.
    std::vector<std::pair<std::string, std::string>> settings;
    std::function<bool(RGB_t)> fits;
  };
  // Each rule is tested on a finished pixel, which works because full brightness leaves palette
  // colours unscaled. The channel sums are computed as int, so they do not wrap at 256.
  const std::vector<Case> cases = {
      {"Transitions: the colour wheel", {}, [](RGB_t c) { return c.r + c.g + c.b == 255; }},
      {"Solid",
       {{"Color Mode", "Solid"}, {"Solid", "#3080C0"}},
       [](RGB_t c) {
         return c == RGB_t{0x30, 0x80, 0xC0};
       }},
      {"Colors: red blending into blue",
       {{"Color Mode", "Colors"}, {"Color 1", "#FF0000"}, {"Color 2", "#0000FF"}},
       [](RGB_t c) { return c.g == 0 && c.r + c.b == 255; }},
      {"Chasers: a preset colour fading out",
       {{"Color Mode", "Chasers"}},
       [](RGB_t c) {
         // Neither the preset nor the fade step of a pixel is known, so every preset is tried at
         // all 256 levels. A channel of 200 at f = 51 gives 200 * 51 / 255 = 40.
         for (const RGB_t& p : pretty_colors) {
           for (unsigned f = 0; f < 256; ++f) {
             if (c == RGB_t{static_cast<uint8_t>(p.r * f / 255),
                            static_cast<uint8_t>(p.g * f / 255),
                            static_cast<uint8_t>(p.b * f / 255)}) {
               return true;
             }
           }
         }
         return false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingController controller;
    ModePtr mode(Lib().create(controller));
    Host host(*mode, controller);
    for (const auto& [name, text] : c.settings) host.Set(name, text);
    host.Set("Full Bright", "0");
    host.Set("Full Dark", "-1");
    const auto frames = RenderFrames(*mode, {3000, 3040}, 300);
    for (const auto& frame : frames) {
      for (const RGB_t& px : frame) {
        EXPECT_TRUE(c.fits(px)) << int(px.r) << "," << int(px.g) << "," << int(px.b);
      }
    }
  }
}

TEST(PlasmaLibrary, ExceptionsReachTheHostByType) {
  CountingController controller;
  ModePtr mode(Lib().create(controller));
  // Reached through the base class so that onFrameRange can be called directly on this thread.
  auto* pool = dynamic_cast<MultiThreadedMode*>(mode.get());
  ASSERT_NE(pool, nullptr);
  // setValue stores the string as it is, where Host::Set would go through from_string. The failure
  // then comes when a frame reads the setting as a number.
  Find(*mode, "Full Dark").setValue(ParameterValue(std::string("dark")), false);
  Zone zone = MakeZone(4);
  EXPECT_THROW_MSG(pool->onFrameRange(zone.pixels.begin(), zone.pixels.end(), 0),
                   mapbox::util::bad_variant_access, "in get<T>()");
  // An empty range throws as well, so the settings are read even when there are no pixels to draw.
  // This time the exception is caught by its base type.
  EXPECT_THROW_MSG(pool->onFrameRange(zone.pixels.begin(), zone.pixels.begin(), 0),
                   std::runtime_error, "in get<T>()");

  // The library's own change callbacks read "Color Mode" as a text.
  EXPECT_THROW_MSG(Find(*mode, "Color Mode").setValue(ParameterValue(3), false),
                   mapbox::util::bad_variant_access, "in get<T>()");
}

TEST(PlasmaLibrary, FailedConstructionGivesTheHostItsOwnException) {
  // Creation notifies the controller, so this one throws while CreateMode is still running. The
  // exception has to pass through the library and still match the host's own type.
  RefusingController refusing;
  try {
    Lib().create(refusing);
    ADD_FAILURE() << "CreateMode returned";
  } catch (const HostRefusal& e) {
    EXPECT_EQ(e.token, 42);
  }
  // Nothing to destroy.
  Lib().destroy(nullptr);
}
