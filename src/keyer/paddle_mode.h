// How the paddle's two contacts become elements. The values are those of the
// keyer-mode bits (5 and 4) of a WinKeyer mode register, so a front-end can
// pass them through.
#pragma once

#include <cstdint>

enum class PaddleMode : std::uint8_t {
  // A squeeze alternates dits and dahs; the opposite element is taken at the
  // first poll of each element, so a squeeze let go during an element still
  // adds one more opposite element. The default.
  IambicB = 0,
  // As IambicB, but a squeeze let go (both contacts open) before the element
  // in progress ends drops the opposite element it had queued.
  IambicA = 1,
  // On a squeeze the contact closed last wins and repeats its element.
  Ultimatic = 2,
  // A semi-automatic key: the dit contact repeats dits, the dah contact keys
  // the line directly for as long as it is held.
  Bug = 3,
};
