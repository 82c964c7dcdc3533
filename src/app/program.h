#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"
#include "core/commands.h"
#include "core/input_sink.h"
#include "core/os.h"
#include "core/screen.h"
#include "core/shell.h"

namespace vorlix {

// What start-up installs into the desktop shell it is given.
struct ShellHooks {
  // Runs in the first instance when another start hands over to it.
  std::function<void(const std::vector<std::string>& args, const std::string& cwd)>
      on_second_instance;
  // The command handler for both pages.
  std::function<std::optional<InvokeReply>(std::string_view command, const Json& args)> invoke;
  // The shell gave up its web views for good (their engine cannot be kept
  // up): records why; gives the text to show in place of the pages.
  std::function<std::string(std::string_view why)> on_views_failed;
};

// A shell that stands, or why it could not be built.
struct BuiltShell {
  Shell* shell = nullptr;  // owned by the platform's entry point
  // Calls the set-up step once the event loop has started, then runs the loop;
  // gives the exit code.
  std::function<int(std::function<std::optional<std::string>()> setup)> run;
  std::optional<std::string> error;
};

// The platform's shell builder: registers the single-instance hand-over, the
// URL opener and the command handler, then builds the shell with the context.
// A later start of the program ends inside it, with code 0.
using ShellBuilder = std::function<BuiltShell(AppContext context, ShellHooks hooks)>;

// The services of the platform the program runs on; they live as long as the
// process.
struct Backends {
  Os& os;
  Screen& screen;
  InputSink& input;
};

// Start-up, the same on every platform: the argument scan, the settings, the
// shared state, the shell's configuration, the packaged context on its own
// thread, then the event loop. Never returns.
[[noreturn]] void app_main(const std::vector<std::string>& args, Backends backends,
                           const ShellBuilder& build_shell);

}  // namespace vorlix
