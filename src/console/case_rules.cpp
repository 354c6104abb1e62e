/*
 * Turns a character and the Shift state into a decision; the console's rule builds on the case-set
 * rule.
 */
#include "console/case_rules.h"

KeyPressDecision CaseSetRule(char32_t c, bool shift) {
  if (shift) {
    // Must precede the letter range, which would type U as 'u'.
    if (c == U'U' || c == U'u') return {KeyPressAction::DecSpeed, 0};
    if (c == U'Y' || c == U'y') return {KeyPressAction::IncSpeed, 0};
    if (c >= U'A' && c <= U'Z') return {KeyPressAction::Type, c - U'A' + U'a'};
  } else if (c >= U'a' && c <= U'z') {
    return {KeyPressAction::Type, c - U'a' + U'A'};
  }
  return {KeyPressAction::Type, c};
}

KeyPressDecision ConsoleCaseRule(char32_t c, bool shift) {
  if (c == 0 || c == U'\r' || c == U'\b') return {KeyPressAction::Type, c};
  KeyPressDecision d = CaseSetRule(c, shift);
  // Speed decisions pass through unchanged, so Shift+U is never queued.
  if (d.Action == KeyPressAction::Type) d.Action = KeyPressAction::QueueAndType;
  return d;
}
