// The paddle's elements for a front-end that follows paddle keying (the
// WinKeyer front-end's paddle echo and break-in). PaddleElement notes every
// dit, dah and straight-key element it writes in a small ring with a running
// count, and the paddle thread wakes the one watcher after a poll that noted
// one, outside the engine lock, so the watcher's thread can sleep until the
// paddle is used.
//
// Threads: NotePaddleElement under the engine lock (the paddle thread, or a
// test's clock loop); TakePaddleElements from any thread (takes the lock);
// SetPaddleWatcher on the watcher's owner thread; WakePaddleWatcher on the
// paddle thread, not under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/element_codes.h"

inline constexpr std::size_t PaddleWatchSize = 64;  // elements a slow reader may fall behind

// Notes element e when it is ElemDit, ElemDah or ElemStraightKey (a bug's
// hand-keyed element). Caller holds the engine lock;
// no allocation, no system call.
void NotePaddleElement(ElementCode e);

// The elements noted after the first *seen ones (a running count), oldest
// first, at most max of them; moves *seen on past what it returns. A reader
// more than PaddleWatchSize behind loses the oldest. Takes the engine lock.
std::size_t TakePaddleElements(std::uint64_t* seen, ElementCode* out, std::size_t max);
// How many elements have been noted so far. Takes the engine lock.
std::uint64_t PaddleElementCount();

// The watcher's wake-up: called with context after a poll that noted an
// element. It must not block or take the engine lock (writing an eventfd is
// right). nullptr stops the calls; once this returns, no call is under way.
void SetPaddleWatcher(void (*wake)(void* context), void* context);
// Calls the watcher if an element has been noted since the last call. The
// paddle thread, after each poll.
void WakePaddleWatcher();
