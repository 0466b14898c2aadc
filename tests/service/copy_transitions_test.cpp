// The copy table's promises, read from the table itself: every state a copy can be in answers
// every observation it can have, nothing is handed to the spooler without a receipt or while a
// job of it may exist, a person's cancel is final, and a copy's turn always ends.
#include "service/copy_transitions.h"

#include <gtest/gtest.h>

#include <set>

using namespace impresso;

namespace {

using S = JournalState;
using O = CopyObservation;
using A = CopyAction;

// What the cycle can observe of a copy in each state.
std::vector<O> observationsOf(S state) {
  switch (state) {
    case S::Completed:
    case S::Halted:
      return {O::Any};
    case S::Submitted:
      return {O::JobCompleted,        O::JobWaiting, O::JobOnLeftPrinter,    O::JobCancelledByPerson,
              O::JobCancelledAsStuck, O::JobLost,    O::JobLostAtLastAttempt};
    case S::ToSubmit:
    case S::Failed:
      return {O::NoReceipt, O::NotLookedUp, O::FoundByTitle, O::NotInSpooler, O::NotInSpoolerAtLastAttempt};
  }
  return {};
}

const S kStates[] = {S::ToSubmit, S::Submitted, S::Completed, S::Failed, S::Halted};

TEST(CopyTransitionsTest, EveryStateAnswersEveryObservationItCanHave) {
  for (S state : kStates)
    for (O seen : observationsOf(state)) {
      SCOPED_TRACE(copyObservationName(seen).toStdString());
      EXPECT_NO_THROW(nextCopyStep(state, seen));
    }
  // A question the state cannot have is the cycle's mistake, not a silent guess.
  EXPECT_ANY_THROW(nextCopyStep(S::ToSubmit, O::JobCompleted));
}

TEST(CopyTransitionsTest, OnlyACopyWithItsReceiptAndNoJobIsSubmitted) {
  for (const CopyTransition& row : copyTransitionTable()) {
    SCOPED_TRACE(copyObservationName(row.observation).toStdString() + " -> " +
                 copyActionName(row.action).toStdString());
    if (row.action == A::Submit) {
      EXPECT_TRUE(row.state == S::ToSubmit || row.state == S::Failed);
      EXPECT_EQ(row.observation, O::NotInSpooler);
    }
    if (row.observation == O::NoReceipt) {
      EXPECT_EQ(row.action, A::Refuse);
    }
    // Printed or waiting for a person: the cycle does nothing more by itself.
    if (row.state == S::Completed || row.state == S::Halted) {
      EXPECT_EQ(row.action, A::None);
    }
    if (row.observation == O::JobCancelledByPerson || row.observation == O::JobCancelledAsStuck ||
        row.observation == O::JobLostAtLastAttempt || row.observation == O::NotInSpoolerAtLastAttempt) {
      EXPECT_EQ(row.next, S::Halted);
    }
  }
}

// From any state, following the table through the actions that do not end a turn, whatever is
// observed at each step, ends the turn within a few steps. A copy looked up in the turn is not
// "not looked up" again.
TEST(CopyTransitionsTest, EveryTurnEndsWithinAFewSteps) {
  struct Walk {
    S state;
    int steps;
    bool lookedUp;
  };
  std::vector<Walk> open;
  for (S state : kStates) open.push_back({state, 0, false});
  int longest = 0;
  while (!open.empty()) {
    const Walk walk = open.back();
    open.pop_back();
    ASSERT_LT(walk.steps, 5) << "a turn that does not end";
    longest = std::max(longest, walk.steps);
    for (O seen : observationsOf(walk.state)) {
      if (seen == O::NotLookedUp && walk.lookedUp) continue;
      const CopyTransition t = nextCopyStep(walk.state, seen);
      if (!endsTurn(t.action))
        open.push_back({t.next, walk.steps + 1, walk.lookedUp || t.action == A::LookUp});
    }
  }
  EXPECT_LE(longest, 3);
}

}  // namespace
