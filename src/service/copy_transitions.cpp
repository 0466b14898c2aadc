/*
 * Keeps a copy's whole life as one constant table and answers lookups against it by a linear scan
 * in which the first matching row wins. The Completed and Halted rows come first and match every
 * observation, so those states never leave by way of the table. nextCopyStep throws Error when no
 * row fits. endsTurn tells the cycle whether to look at the copy again at once. The two name
 * functions give observations and actions as log words.
 */
#include "service/copy_transitions.h"

#include <iterator>

#include "common/error.h"

namespace impresso {

namespace {

using S = JournalState;
using O = CopyObservation;
using A = CopyAction;

// The whole life of a copy. Halted copies leave only by a person's decision (resume, or the
// order marked without printing), which is not the cycle's to take.
// clang-format off
constexpr CopyTransition kTable[] = {
    // state       observation                    action              next
    {S::Completed,  O::Any,                        A::None,            S::Completed},
    {S::Halted,     O::Any,                        A::None,            S::Halted},

    {S::Submitted,  O::JobCompleted,               A::RecordCompleted, S::Completed},
    {S::Submitted,  O::JobWaiting,                 A::Wait,            S::Submitted},
    {S::Submitted,  O::JobOnLeftPrinter,           A::CancelJob,       S::Failed},
    {S::Submitted,  O::JobCancelledByPerson,       A::Hold,            S::Halted},
    {S::Submitted,  O::JobCancelledAsStuck,        A::Hold,            S::Halted},
    {S::Submitted,  O::JobLost,                    A::Retry,           S::Failed},
    {S::Submitted,  O::JobLostAtLastAttempt,       A::Hold,            S::Halted},

    {S::ToSubmit,   O::NoReceipt,                  A::Refuse,          S::ToSubmit},
    {S::ToSubmit,   O::NotLookedUp,                A::LookUp,          S::ToSubmit},
    {S::ToSubmit,   O::FoundByTitle,               A::Adopt,           S::Submitted},
    {S::ToSubmit,   O::NotInSpooler,               A::Submit,          S::Submitted},
    {S::ToSubmit,   O::NotInSpoolerAtLastAttempt,  A::Hold,            S::Halted},

    {S::Failed,     O::NoReceipt,                  A::Refuse,          S::Failed},
    {S::Failed,     O::NotLookedUp,                A::LookUp,          S::Failed},
    {S::Failed,     O::FoundByTitle,               A::Adopt,           S::Submitted},
    {S::Failed,     O::NotInSpooler,               A::Submit,          S::Submitted},
    {S::Failed,     O::NotInSpoolerAtLastAttempt,  A::Hold,            S::Halted},
};
// clang-format on

}  // namespace

// The span views the static array, so it stays valid for the whole program and shows the rows in
// the order nextCopyStep matches them.
std::span<const CopyTransition> copyTransitionTable() { return kTable; }

CopyTransition nextCopyStep(JournalState state, CopyObservation observation) {
  // Order matters: a row with O::Any takes every observation for its state, so any later row for
  // that state would never be reached. For example, Submitted with JobLost gives Retry and Failed,
  // while Failed with JobCompleted matches no row and throws.
  for (const CopyTransition& row : kTable)
    if (row.state == state && (row.observation == O::Any || row.observation == observation)) return row;
  // An observation the state cannot have: the cycle asked the wrong question.
  throw Error(QStringLiteral("Estado de cópia sem transição: %1 em %2")
                  .arg(copyObservationName(observation))
                  .arg(int(state)));
}

// Only CancelJob, Retry and LookUp keep the turn going. For example, a lost job gives Retry and
// Failed; Failed with NotLookedUp gives LookUp; Failed with FoundByTitle then gives Adopt and
// Submitted, and Adopt ends the turn.
bool endsTurn(CopyAction action) {
  return action != A::CancelJob && action != A::Retry && action != A::LookUp;
}

// Used in the no-transition error. The state is shown there only as its number, because no name
// function for JournalState is used here.
QString copyObservationName(CopyObservation observation) {
  switch (observation) {
    case O::Any:
      return QStringLiteral("any");
    case O::NoReceipt:
      return QStringLiteral("no receipt");
    case O::JobCompleted:
      return QStringLiteral("job completed");
    case O::JobWaiting:
      return QStringLiteral("job waiting");
    case O::JobOnLeftPrinter:
      return QStringLiteral("job on a printer the slot left");
    case O::JobCancelledByPerson:
      return QStringLiteral("job cancelled by a person");
    case O::JobCancelledAsStuck:
      return QStringLiteral("job cancelled as stuck");
    case O::JobLost:
      return QStringLiteral("job lost");
    case O::JobLostAtLastAttempt:
      return QStringLiteral("job lost at the last attempt");
    case O::NotLookedUp:
      return QStringLiteral("not looked up");
    case O::FoundByTitle:
      return QStringLiteral("found by title");
    case O::NotInSpooler:
      return QStringLiteral("not in the spooler");
    case O::NotInSpoolerAtLastAttempt:
      return QStringLiteral("not in the spooler at the last attempt");
  }
  // Reached only for a value outside the enumerators, which yields an empty name.
  return {};
}

QString copyActionName(CopyAction action) {
  switch (action) {
    case A::None:
      return QStringLiteral("none");
    case A::Wait:
      return QStringLiteral("wait");
    case A::RecordCompleted:
      return QStringLiteral("record completed");
    case A::CancelJob:
      return QStringLiteral("cancel job");
    case A::Retry:
      return QStringLiteral("retry");
    case A::Hold:
      return QStringLiteral("hold");
    case A::Refuse:
      return QStringLiteral("refuse");
    case A::LookUp:
      return QStringLiteral("look up");
    case A::Adopt:
      return QStringLiteral("adopt");
    case A::Submit:
      return QStringLiteral("submit");
  }
  // Reached only for a value outside the enumerators, which yields an empty name.
  return {};
}

}  // namespace impresso
