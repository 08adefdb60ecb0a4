/*
 * Screens the raw command line before CLI11 parses it, answering help requests and unknown words
 * itself. It compares words with the subcommands registered on the app, so registration has to
 * come first. A negative result hands the line on to the parser; any other is the final exit
 * status.
 */
#include "host/cli/Usage.h"

#include <iostream>
#include <string>
#include <vector>

#include "host/util/Text.h"

namespace host::cli {
namespace {

std::vector<CLI::App*> Subcommands(CLI::App& app) {
  // The filter that accepts everything is needed: without one, CLI11 returns only the subcommands
  // already parsed, and at this point there are none.
  return app.get_subcommands([](CLI::App*) { return true; });
}

std::string Names(CLI::App& app) {
  std::string list;
  for (CLI::App* sub : Subcommands(app)) list += (list.empty() ? "" : ", ") + sub->get_name();
  return list;
}

CLI::App* Find(CLI::App& app, const std::string& name) {
  for (CLI::App* sub : Subcommands(app)) {
    if (sub->get_name() == name) return sub;
  }
  return nullptr;
}

int Unknown(CLI::App& app, const std::string& word) {
  std::cerr << "modehost: unknown subcommand " << text::Quote(word) << "; the subcommands are " << Names(app)
            << " (modehost --help shows what each does)\n";
  return static_cast<int>(CLI::ExitCodes::ExtrasError);
}

}  // namespace

int CheckSubcommand(CLI::App& app, int argc, char** argv) {
  // CLI11 takes the name from argv[0] only while parsing, too late for help printed here.
  if (app.get_name().empty()) app.name("modehost");
  int first = 1;
  // Options must match exactly, so `modehost --fps 30 send` stops at --fps. An empty argument ends
  // the loop and is treated as an unknown word.
  for (; first < argc && argv[first][0] == '-'; ++first) {
    const std::string option = argv[first];
    if (option != "-h" && option != "--help" && option != "--version") {
      std::cerr << "modehost: unknown option " << text::Quote(option) << " before the subcommand; modehost --help "
                << "lists the options\n";
      return static_cast<int>(CLI::ExitCodes::ExtrasError);
    }
  }
  if (first == argc) {
    if (argc > 1) return -1;  // --help or --version
    std::cerr << "modehost: a subcommand is required: " << Names(app)
              << " (modehost --help shows what each does)\n";
    return static_cast<int>(CLI::ExitCodes::RequiredError);
  }
  const std::string word = argv[first];
  if (Find(app, word) != nullptr) return -1;
  if (word != "help") return Unknown(app, word);
  if (first + 1 >= argc) {
    std::cout << app.help();
    return 0;
  }
  CLI::App* topic = Find(app, argv[first + 1]);
  if (topic == nullptr) return Unknown(app, argv[first + 1]);
  // Passing the program's name makes the usage line start with it, ahead of the subcommand.
  std::cout << topic->help(app.get_name());
  return 0;
}

}  // namespace host::cli
