/*
 * Turns the shared command-line arguments into a mode ready to run. Parsing fills ModeOptions,
 * with settings and commands gathered in one action list; OpenMode then builds library, layout and
 * session from it and applies the preset and the actions. Entering and leaving are separate calls
 * that a command makes around its frames.
 */
#include "host/cli/CommonOptions.h"

#include "host/session/PluginSearch.h"
#include "host/session/Preset.h"

namespace host::cli {

CLI::Validator PluginByName() {
  return CLI::Validator(
      [](std::string& plugin) {
        // Rewrites the argument in place; the empty string returned next tells CLI11 that the
        // value was accepted.
        plugin = LocatePlugin(plugin);
        return std::string();
      },
      "", "plug-in name");
}

// The parser keeps references to `options`, so the caller must keep it alive until parsing has
// finished.
void AddModeOptions(CLI::App& command, ModeOptions& options) {
  command.add_option("plugin", options.plugin, kPluginHelp)
      ->required()
      ->type_name("PLUGIN")
      ->transform(PluginByName());
  command.add_option("--layout,-l", options.layout,
                     "where the lights are: grid:WxH[@P], strip:N[@P], ring:N[@P], cube:N[@P] "
                     "(P the pitch in mm), or a .json or .csv file")
      ->capture_default_str()
      ->type_name("LAYOUT");
  // Both feed one list in command-line order.
  command
      .add_option_function<std::string>(
          "--set,-s", [&options](const std::string& text) { options.actions.push_back(ParseAssignment(text)); },
          "change a setting, e.g. --set \"Scale=0.5\"; repeatable, applied in order")
      ->trigger_on_parse()
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("NAME=VALUE");
  // Triggering on parse runs the callback at each occurrence, not once per option at the end:
  // "--set A=1 --run B --set C=2" is stored as A, B, C.
  command
      .add_option_function<std::string>(
          "--run",
          [&options](const std::string& name) {
            SettingAction action;
            action.type = SettingAction::Type::kRun;
            action.name = name;
            options.actions.push_back(action);
          },
          "run a command setting; repeatable, in order with --set")
      ->trigger_on_parse()
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("NAME");
  command.add_option("--preset", options.preset, "apply a preset file (as the studio saves it) before --set and --run")
      ->type_name("FILE");
}

OpenedMode OpenMode(const ModeOptions& options, const std::atomic<bool>* stop) {
  OpenedMode mode;
  mode.plugin = std::make_unique<Plugin>(options.plugin);
  mode.layout = ParseLayout(options.layout, stop);
  // Only creating the session is wrapped; errors from the preset or the actions keep their own
  // types.
  try {
    mode.session = std::make_unique<ModeSession>(mode.plugin->factory(), mode.layout);
  } catch (const std::exception& e) {
    throw CommandError("plug-in \"" + options.plugin + "\": CreateMode failed: " + e.what());
  }
  // The preset goes first, so a --set for the same setting has the last word.
  if (!options.preset.empty()) ApplyPreset(*mode.session, ReadPresetFile(options.preset));
  ApplyActions(*mode.session, options.actions);
  return mode;
}

void EnterMode(OpenedMode& mode) {
  try {
    mode.session->Enter();
  } catch (const std::exception& e) {
    throw CommandError("mode \"" + mode.session->Name() + "\": onEnter failed: " + e.what());
  }
}

// Called explicitly at the end of a run, so a failing onExit becomes the command's error.
void ExitMode(OpenedMode& mode) {
  try {
    mode.session->Exit();
  } catch (const std::exception& e) {
    throw CommandError("mode \"" + mode.session->Name() + "\": onExit failed: " + e.what());
  }
}

// Interrupt, signal 2, gives 130; terminate, signal 15, gives 143.
int SignalStatus(int signal) { return 128 + signal; }

}  // namespace host::cli
