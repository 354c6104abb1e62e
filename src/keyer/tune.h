// The key line at once, for a front-end: a transmitter tune (the key held down
// for as long as the front-end wants, with the side tone, while the sequencer
// is paused so that it leaves the line alone; letting go resumes the sequencer
// where it stood), and an abort that does not wait for the element under way.
// PTT is the caller's: holding the key neither switches PTT on nor off.
//
// Threads: any front-end thread; each call takes the engine lock.
#pragma once

// Key down (the sequencer paused, the side tone on when it is enabled) or key
// up (tone off, the sequencer running again; text that was paused under way
// resumes as ResumeSending resumes it). A paddle element ends the pause and
// with it the tune.
void TuneKey(bool down);
// True while a TuneKey(true) holds the line.
bool TuneKeyHeld();

// AbortSending, and the key up and the tone off now instead of at the end of
// the element in progress (a WinKeyer's Clear Buffer stops at once).
void AbortAtOnce();
