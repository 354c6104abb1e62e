// The characters the window has queued, followed to learn when a text ended
// early at a character the code table has no pattern for. The sequencer's
// rule is that the text ends there and everything queued behind it in the
// run is lost; the window then shows those characters as lost, not as sent,
// and says which character stopped it.
//
// Characters are counted as the console's colouring counts them: CP932
// bytes, line breaks left out; the PTT wrap's '(' and ')' take slots in the
// send buffer but stand nowhere in the console. A plain class over the
// engine's queue marks, tested without a widget. UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding/code_table.h"
#include "keyer/send_buffer.h"

class LostText {
 public:
  // bytes were queued one slot each, stamped firstTag onward; pttWrapped:
  // the first and last are the PTT wrap's. A byte whose entry in table
  // starts with ElemEndText is watched as a stop.
  void Queued(std::uint32_t firstTag, std::string_view bytes, bool pttWrapped,
              const std::array<CodeEntry, 256>& table);
  // DeleteLastChar took back the last slot queued, and the console its last
  // character: a stop there is no more, and one shown character less counts.
  void TookBackLast();

  struct Stop {
    std::string Char;  // the character's bytes (two for a CP932 double-byte character)
    int Lost = 0;      // console characters lost with it, itself included
    int After = 0;     // console characters queued after the run ended
  };
  // Where the engine stands with a mark: MarkState and DiscardOf.
  using EngineView =
      std::function<std::pair<QueueMarkState, std::optional<DiscardedRun>>(QueueMark)>;
  // The stops that happened since the last call; stops cut off before the
  // sequencer reached them (an abort) or keyed after all are forgotten.
  std::vector<Stop> Check(const EngineView& engine);

 private:
  int ShownIn(std::uint32_t after, std::uint32_t upTo) const;

  struct Slot {
    bool Shown = false;  // stands for a console character
    bool Gone = false;   // taken back
  };
  std::map<std::uint32_t, Slot> slots_;         // by tag
  std::map<std::uint32_t, std::string> stops_;  // tag -> the character with no pattern
};

// What the status bar says of a stop, given the character as the console
// shows it (UTF-8): "Stopped at ',': no code for it (add it to TAVOK.COD)".
std::string StopMessage(std::string_view cp932Char, const std::string& shown);
