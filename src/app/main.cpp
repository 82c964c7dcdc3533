// Start-up: the argument scan, the settings, the shared state, the shell's
// configuration, the packaged context on its own thread, then the event loop.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "assets/asset_table.h"
#include "core/app_state.h"
#include "core/clock.h"
#include "core/commands.h"
#include "core/fatal.h"
#include "core/settings.h"
#include "core/setup.h"
#include "core/stack_thread.h"
#include "core/startup.h"
#include "platform/linux/input_x11.h"
#include "platform/linux/os_linux.h"
#include "platform/linux/screen_x11.h"
#include "shell/qt/qt_shell.h"

namespace vorlix {

namespace {

[[noreturn]] void app_main(int argc, char** argv) {
  set_thread_name("main");
  end_on_memory_exhaustion();
  const bool autostart = has_autostart_flag(std::vector<std::string>(argv, argv + argc));

  // The platform services live as long as the process; app_main never returns.
  static LinuxOs os;
  static X11Screen screen;
  static X11Input input;

  Settings settings = load_settings(os);
  if (fill_in_settings(settings, os)) save_settings(settings, os);
  Clock& clock = system_clock();
  const Clock::time_point started = clock.now();

  static AppHandle handle;
  handle.app = App::create(std::move(settings), started);
  handle.os = &os;
  handle.screen = &screen;
  handle.input = &input;
  handle.clock = &clock;
  handle.spawn = spawn_detached;

  QtShellBuilder builder;
  builder.single_instance([](const std::vector<std::string>& args, const std::string& cwd) {
    on_second_instance(handle, args, cwd);
  });
  builder.url_opener();
  handle.tray_status = std::make_shared<TrayStatus>();
  builder.invoke_handler([](std::string_view command, const Json& args) {
    return handle_invoke(handle, command, args);
  });

  std::optional<AppContext> context;
  if (auto error = run_on_stack_thread(kContextStackBytes, [&context] {
        set_thread_name("context");
        context.emplace(build_app_context(embedded_asset_data()));
      })) {
    fatal_end("unable to create thread with 8MiB stack: " + *error);
  }

  auto built = builder.build(std::move(*context), argc, argv);
  if (built.error) fatal_end("Vorlix Remote konnte nicht gestartet werden: " + *built.error);
  handle.shell = built.shell.get();

  const int code = built.shell->run([autostart] { return setup_app(handle, autostart); });
  // Detached threads still run: leave without destructors under their feet.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

}  // namespace vorlix

int main(int argc, char** argv) { vorlix::app_main(argc, argv); }
