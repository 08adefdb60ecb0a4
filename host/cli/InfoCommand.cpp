// Settings are shown after --set and --run have been applied, so a user can
// see what a colour mode offers (e.g. --set "Color Mode=Colors").
#include "host/cli/InfoCommand.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/CommonOptions.h"
#include "host/session/ModeJson.h"
#include "host/session/SettingText.h"
#include "host/util/Text.h"

namespace host::cli {

namespace {


struct InfoOptions {
  ModeOptions mode;
  bool json = false;
};

using host::text::Quote;

// PrintText calls this once to measure the column and again to print, so the two calls must give
// the same text. A command has no value to show and gets a dash.
std::string ValueText(const Parameter& p) {
  if (p.kind == ParameterKind::Command) return "-";
  return p.to_string();
}

// An empty result means there is nothing to add, and PrintText then leaves out the padding as
// well, so the line does not end in blanks.
std::string Detail(const Parameter& p) {
  switch (p.kind) {
    case ParameterKind::Int:
    case ParameterKind::Float:
      return host::RangeText(p);
    case ParameterKind::Options: {
      std::string list = "one of ";
      for (std::size_t i = 0; i < p.options.size(); ++i) list += (i ? ", " : "") + Quote(p.options[i]);
      // With no options the loop adds nothing and "one of " would stand alone, so the setting is
      // described as free text instead.
      return p.options.empty() ? "any text" : list;
    }
    case ParameterKind::Command: {
      std::string list;
      // The still empty list marks the first entry, so "options " is written once and later
      // entries get a comma.
      for (const std::string& o : p.commandOptions) list += (list.empty() ? "options " : ", ") + Quote(o);
      return list.empty() ? "run with --run " + Quote(p.name) : list;
    }
    default:
      return "";
  }
}

// Hands over the session itself; the list filtered in the callback serves only the text form.
void PrintJson(OpenedMode& mode) {
  std::cout << host::ModeJson(*mode.session, mode.plugin->path(), mode.layout.source, 2) << "\n";
}

void PrintText(OpenedMode& mode, const std::vector<Parameter*>& list) {
  std::cout << mode.session->Name() << "  (" << mode.plugin->path() << ", "
            << host::text::Counted(list.size(), "setting") << ")\n";
  // These are the smallest column widths. The loop raises them to the longest entry, so the
  // subtractions below, which are unsigned, cannot wrap: a name of 6 characters in a column of 10
  // is followed by 10 - 6 + 2 = 6 blanks.
  std::size_t nameWidth = 4, valueWidth = 5, kindWidth = 4;
  for (const Parameter* p : list) {
    nameWidth = std::max(nameWidth, p->name.size());
    valueWidth = std::max(valueWidth, ValueText(*p).size());
    kindWidth = std::max(kindWidth, std::string(host::KindName(p->kind)).size());
  }
  // Groups in the order they first appear, each setting in list order.
  std::vector<std::string> groups;
  for (const Parameter* p : list) {
    if (std::find(groups.begin(), groups.end(), p->group) == groups.end()) groups.push_back(p->group);
  }
  for (const std::string& group : groups) {
    std::cout << "\n" << (group.empty() ? "(no group)" : group) << "\n";
    for (const Parameter* p : list) {
      // The whole list is scanned once per group, which brings together settings of one group that
      // stand apart in the list.
      if (p->group != group) continue;
      std::string line = "  " + p->name + std::string(nameWidth - p->name.size() + 2, ' ');
      const std::string kind = host::KindName(p->kind);
      line += kind + std::string(kindWidth - kind.size() + 2, ' ');
      const std::string value = ValueText(*p);
      const std::string detail = Detail(*p);
      line += value;
      if (!detail.empty()) line += std::string(valueWidth - value.size() + 2, ' ') + detail;
      std::cout << line << "\n";
    }
  }
}

}  // namespace

void RegisterInfoCommand(CLI::App& app) {
  // The parser keeps references to these fields and uses them after this function has returned.
  // The callback's copy of the pointer keeps them alive until then.
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand("info", "show the mode's name and settings as a host would");
  AddModeOptions(*info, options->mode);
  info->add_flag("--json", options->json, "print JSON instead of text");
  info->callback([options] {
    OpenedMode mode = OpenMode(options->mode);
    std::vector<Parameter*> list;
    for (Parameter* p : mode.session->Parameters()) {
      // The printing functions dereference every entry, so null ones are dropped here.
      if (p != nullptr) list.push_back(p);
    }
    if (options->json) {
      PrintJson(mode);
    } else {
      PrintText(mode, list);
    }
    // Flushing first pushes out what is still buffered, so a failed write shows in the stream's
    // state and the command does not report success.
    std::cout.flush();
    if (!std::cout) throw CommandError("cannot write to standard output");
  });
}

}  // namespace host::cli
