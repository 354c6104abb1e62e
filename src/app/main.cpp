/*
 * Hands the command line to RunTavok and returns its result.
 */
#include "app/tavok_app.h"

int main(int argc, char** argv) {
  return RunTavok(argc, argv);
}
