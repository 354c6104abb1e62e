/*
 * Checks two pure rules that turn a typed character and the Shift state into an action and a
 * character. Every row runs through both ConsoleCaseRule and CaseSetRule; in this table they
 * differ only in that the console answers QueueAndType where the other answers Type.
 */
#include "console/case_rules.h"

#include <gtest/gtest.h>

namespace {

using enum KeyPressAction;

// One input with the decision expected from each rule; Char is 0 where the action is a speed
// change.
struct CaseCase {
  char32_t In;
  bool Shift;
  KeyPressDecision Console;
  KeyPressDecision CaseSet;
};

// GoogleTest finds this by argument lookup to describe a failing row. The code point is printed as
// a number because streams do not take char32_t and some rows are control characters.
void PrintTo(const CaseCase& c, std::ostream* os) {
  *os << "U+" << std::hex << static_cast<unsigned>(c.In) << (c.Shift ? " with Shift" : "");
}

class CaseRules : public ::testing::TestWithParam<CaseCase> {};

TEST_P(CaseRules, Decisions) {
  const CaseCase& c = GetParam();
  const KeyPressDecision console = ConsoleCaseRule(c.In, c.Shift);
  EXPECT_EQ(console.Action, c.Console.Action);
  EXPECT_EQ(console.Char, c.Console.Char);
  const KeyPressDecision caseSet = CaseSetRule(c.In, c.Shift);
  EXPECT_EQ(caseSet.Action, c.CaseSet.Action);
  EXPECT_EQ(caseSet.Char, c.CaseSet.Char);
}

// Shift alone decides the case, so U'A' without Shift stays U'A' and with it becomes U'a'. The
// speed keys are the exception: Shift with u or y never yields a lower-case letter. The full-width
// row shows that only the plain letters match.
INSTANTIATE_TEST_SUITE_P(
    Table, CaseRules,
    ::testing::Values(
        // Letters: upper case without Shift, lower case (prosigns) with it,
        // whichever case the keyboard delivered.
        CaseCase{U'a', false, {QueueAndType, U'A'}, {Type, U'A'}},
        CaseCase{U'A', false, {QueueAndType, U'A'}, {Type, U'A'}},
        CaseCase{U'A', true, {QueueAndType, U'a'}, {Type, U'a'}},
        CaseCase{U'a', true, {QueueAndType, U'a'}, {Type, U'a'}},
        CaseCase{U'z', false, {QueueAndType, U'Z'}, {Type, U'Z'}},
        // The speed keys, only with Shift.
        CaseCase{U'U', true, {DecSpeed, 0}, {DecSpeed, 0}},
        CaseCase{U'u', true, {DecSpeed, 0}, {DecSpeed, 0}},
        CaseCase{U'Y', true, {IncSpeed, 0}, {IncSpeed, 0}},
        CaseCase{U'y', true, {IncSpeed, 0}, {IncSpeed, 0}},
        CaseCase{U'u', false, {QueueAndType, U'U'}, {Type, U'U'}},
        CaseCase{U'y', false, {QueueAndType, U'Y'}, {Type, U'Y'}},
        // Everything else unchanged; the console still queues it.
        CaseCase{U'?', true, {QueueAndType, U'?'}, {Type, U'?'}},
        CaseCase{U'5', false, {QueueAndType, U'5'}, {Type, U'5'}},
        CaseCase{U'[', true, {QueueAndType, U'['}, {Type, U'['}},
        CaseCase{U'\x1', false, {QueueAndType, U'\x1'}, {Type, U'\x1'}},
        CaseCase{U'ア', true, {QueueAndType, U'ア'}, {Type, U'ア'}},
        CaseCase{U'ｕ', true, {QueueAndType, U'ｕ'}, {Type, U'ｕ'}},  // full-width u
        // The console's line break and backspace are typed, never queued.
        CaseCase{U'\r', false, {Type, U'\r'}, {Type, U'\r'}},
        CaseCase{U'\b', true, {Type, U'\b'}, {Type, U'\b'}},
        CaseCase{0, true, {Type, 0}, {Type, 0}}));

}  // namespace
