#include <iostream>
#include <string>
#include <vector>

#include "app/render_tool.h"
#include "keyer/keyer_control.h"
#include "platform/exit_guard.h"

int main(int argc, char** argv) {
  // Keyer time is the render's own: a stop just stops it (no Suspend), and
  // a quit signal ends it at once, as any fatal one does, removing the
  // files given to ExitGuard::RemoveOnExit.
  ExitActions actions;
  actions.Release = &KeyerSuspendForExit;
  ExitGuard exitGuard(actions, ExitGuard::Quit::Die);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunRender(args, std::cin, std::cout, std::cerr);
}
