// tavok-render: the real engine on a manual clock, driven as fast as the CPU
// allows. It sends a text as type-ahead (as a fast typist would) or as a
// repeating CQ call, keys a paddle from a script of its contacts beside the
// text, and writes what it keys: the side tone as an audio file and every
// key, PTT, aux and tone change as CSV. Keyer time starts when the text is
// handed to the engine at rest; 1 tick is 1 ms.
//
// Threads: one. The engine is the process-wide instance: one run at a time.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Something that feeds the engine during a run: the text writers, and any
// further input (a paddle's contacts, say). The run calls every source
// before and after each tick and ends when all of them are finished and the
// keyer is at rest.
class RenderSource {
 public:
  virtual ~RenderSource() = default;
  // Before the tick at nowMs + 1; the source may load text or set inputs.
  virtual void BeforeTick(std::uint64_t nowMs) = 0;
  // After the tick at nowMs.
  virtual void AfterTick(std::uint64_t nowMs) = 0;
  virtual bool Finished() const = 0;
  // True when the source acts on ticks that only count down (the paddle's
  // poll): the run loop then runs every tick instead of taking such ticks
  // in one step.
  virtual bool ActsOnQuietTicks() const { return false; }

  // Things the operator should know, one line each.
  std::vector<std::string> Warnings;
};

// Runs the tool with its arguments (without the program name). Reads the
// text from in when none is given; writes the usage to out and messages to
// err. Returns the exit status: 0 done (perhaps with warnings), 2 for a bad
// command line, an unreadable input or an unwritable output, in which case
// no output file is created or changed.
int RunRender(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err);
