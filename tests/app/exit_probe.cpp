// The keyer program with one addition: once its window is up it queues a text,
// so the key and PTT lines are on when a test sends it a signal.
#include "app/tavok_app.h"
#include "keyer/text_queue.h"

int main(int argc, char** argv) {
  return RunTavok(argc, argv, [] { QueueText("TTTTTTTTTT"); });
}
