#include <iostream>
#include <string>
#include <vector>

#include "app/render_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunRender(args, std::cin, std::cout, std::cerr);
}
