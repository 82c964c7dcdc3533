/*
 * Runs the start-up shared by every platform. It loads the settings and fills in a static handle
 * that the shell's capture-less hooks reach. It builds the context on a thread with its own stack,
 * then has the platform build the shell from it. Last, it runs the event loop and ends the process
 * with the loop's exit code, so it never returns.
 */
#include "app/program.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "assets/asset_table.h"
#include "core/app_state.h"
#include "core/clock.h"
#include "core/fatal.h"
#include "core/host_bridge.h"
#include "core/product.h"
#include "core/settings.h"
#include "core/setup.h"
#include "core/stack_thread.h"
#include "core/startup.h"

namespace vorlix {

void app_main(const std::vector<std::string>& args, Backends backends,
              const ShellBuilder& build_shell) {
  const bool autostart = has_autostart_flag(args);

  Settings settings = load_settings(backends.os);
  // Saved only when fill_in_settings returns true.
  if (fill_in_settings(settings, backends.os)) save_settings(settings, backends.os);
  Clock& clock = system_clock();
  const Clock::time_point started = clock.now();

  // Lives as long as the process: the handlers and threads hold on to it.
  static AppHandle handle;
  // The handle must be filled before the shell exists, since its hooks read it as soon as they are
  // called.
  handle.app = App::create(std::move(settings), started);
  handle.os = &backends.os;
  handle.screen = &backends.screen;
  handle.input = &backends.input;
  handle.clock = &clock;
  handle.spawn = spawn_detached;
  handle.tray_status = std::make_shared<TrayStatus>();

  ShellHooks hooks;
  hooks.on_second_instance = [](const std::vector<std::string>& second_args,
                                const std::string& cwd) {
    on_second_instance(handle, second_args, cwd);
  };
  hooks.invoke = [](std::string_view command, const Json& call_args) {
    return handle_invoke(handle, command, call_args);
  };
  hooks.on_views_failed = [](std::string_view why) { return host_window_failed(handle, why); };

  std::optional<AppContext> context;
  // A returned error means the thread could not be started, and the program ends.
  if (auto error = run_on_stack_thread(kContextStackBytes, [&context] {
        set_thread_name("context");
        context.emplace(build_app_context(embedded_asset_data()));
      })) {
    fatal_end("unable to create thread with 8MiB stack: " + *error);
  }

  BuiltShell built = build_shell(std::move(*context), std::move(hooks));
  if (built.error) fatal_end(std::string(kStartFailure) + *built.error);
  // Set before run, so that the set-up step finds the shell in the handle.
  handle.shell = built.shell;

  const int code = built.run([autostart] { return setup_app(handle, autostart); });
  // Detached threads still run: leave without destructors under their feet.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace vorlix
