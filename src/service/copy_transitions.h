#pragma once
// A copy's life as one table: from what the journal holds of a copy and what the spooler now says
// of it, the next thing to do and the state the journal then holds. Pure: no journal, spooler or
// platform is touched here. The dispatch cycle reads the observation, asks the table, and carries
// out the action; any failure of an action leaves the copy in the state it was in.
#include <QString>
#include <span>

#include "service/print_journal.h"

namespace impresso {

// What the spooler (or the journal itself) says of the copy now, reduced to what decides.
enum class CopyObservation {
  Any,               // matches every observation (a row that does not depend on it)
  NoReceipt,         // the journal holds no receipt text for it
  JobCompleted,      // its job printed
  JobWaiting,        // its job is on its way (pending, held, processing, stopped)
  JobOnLeftPrinter,  // its job waits, not started, on a printer the slot has left since
  JobCancelledByPerson,
  JobCancelledAsStuck,        // the scheduler's time limit: no receipt that late comes out by itself
  JobLost,                    // aborted, cancelled by the system, gone, or another job under its number
  JobLostAtLastAttempt,       // the same, once the copy has had all its automatic attempts
  NotLookedUp,                // no job known; one may exist from a submission cut short
  FoundByTitle,               // a job of its title, newer than its last one, is in the spooler
  NotInSpooler,               // no job of its title: none was made
  NotInSpoolerAtLastAttempt,  // the same, once its automatic attempts are spent (answers lost)
};

enum class CopyAction {
  None,             // nothing to do now (printed, or waiting for a person)
  Wait,             // its job is on its way: looked at again later
  RecordCompleted,  // the journal learns it printed
  CancelJob,        // cancel the job on the printer the slot left; the copy goes again
  Retry,            // the job is lost: the copy goes again
  Hold,             // it waits for a person (Reimprimir, or mark the order printed)
  Refuse,           // nothing to print: the order fails now, and is composed again next time
  LookUp,           // look for a job of its title in the spooler
  Adopt,            // take the job found as the copy's
  Submit,           // hand the receipt to the spooler
};

struct CopyTransition {
  JournalState state;
  CopyObservation observation;
  CopyAction action;
  JournalState next;
};

// Every row of the table, in the order they are matched.
std::span<const CopyTransition> copyTransitionTable();

// The first row of the table for the copy's state and observation.
CopyTransition nextCopyStep(JournalState state, CopyObservation observation);

// Whether the action ends the copy's turn in this cycle; otherwise the cycle observes the copy
// again in its next state and asks the table once more.
bool endsTurn(CopyAction action);

QString copyObservationName(CopyObservation observation);
QString copyActionName(CopyAction action);

}  // namespace impresso
