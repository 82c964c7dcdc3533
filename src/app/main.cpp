// The Linux program: X11 backends and the Qt shell under the common start-up.

#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/fatal.h"
#include "platform/linux/input_x11.h"
#include "platform/linux/os_linux.h"
#include "platform/linux/screen_x11.h"
#include "platform/linux/x_server_loss.h"
#include "shell/qt/qt_shell.h"
#include "shell/qt/quit_signals.h"

int main(int argc, char** argv) {
  using namespace vorlix;
  set_thread_name("main");
  end_on_memory_exhaustion();
  // The platform services live as long as the process; app_main never returns.
  static LinuxOs os;
  static X11Screen screen;
  static X11Input input;

  app_main(std::vector<std::string>(argv, argv + argc), {os, screen, input},
           [&argc, argv](AppContext context, ShellHooks hooks) {
             QtShellBuilder builder;
             builder.single_instance(std::move(hooks.on_second_instance));
             builder.url_opener();
             builder.invoke_handler(std::move(hooks.invoke));
             // The application outlives the shell; both live until the process ends.
             static QtShellBuilder::Built qt = builder.build(std::move(context), argc, argv);
             BuiltShell built;
             built.error = qt.error;
             built.shell = qt.shell.get();
             built.run = [](std::function<std::optional<std::string>()> setup) {
               end_process_when_x_server_lost();
               // Held until the borrowed keys are back: a logout's SIGTERM right
               // after a quit must not cut their return short.
               const QuitSignals quit_signals;
               const int code = qt.shell->run(std::move(setup));
               input.close();  // the borrowed keys go back before the process ends
               return code;
             };
             return built;
           });
}
