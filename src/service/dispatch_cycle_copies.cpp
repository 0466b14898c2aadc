// The cycle's edge of the copy table (service/copy_transitions.h): what it observes of each
// copy in the spooler, and how it carries out the action the table gives.
#include <algorithm>

#include "common/error.h"
#include "service/copy_transitions.h"
#include "service/dispatch_cycle.h"
#include "service/dispatch_texts.h"
#include "service/printer_state_text.h"
#include "service/receipt_printer.h"

namespace impresso {

bool DispatchCycle::advanceSlot(const PendingOrder& order, PrinterSlot slot,
                                const std::vector<JournalCopy*>& copies, int paperWidth) {
  SlotTurn turn{order, slot, m_settings.printer(slot).printer, paperWidth};
  for (JournalCopy* copy : copies) {
    CopyTurn copyTurn;
    // A copy takes a few steps at most in one turn (lost, looked up, submitted); the bound only
    // guards against a table that would loop.
    for (int step = 0; step < 8; ++step) {
      const CopyObservation seen = observe(turn, *copy, copyTurn);
      const CopyTransition transition = nextCopyStep(copy->state, seen);
      const bool done = carryOut(turn, *copy, copyTurn, transition);
      if (done || endsTurn(transition.action)) break;
    }
  }
  return turn.submitted;
}

CopyObservation DispatchCycle::observe(const SlotTurn& turn, const JournalCopy& copy, CopyTurn& copyTurn) {
  switch (copy.state) {
    case JournalState::Completed:
    case JournalState::Halted:
      return CopyObservation::Any;
    case JournalState::Submitted: {
      copyTurn.job = lookUpJob(copy);
      // The job's own printer, which the slot may have left since.
      copyTurn.jobPrinter = copy.printer.isEmpty() ? turn.printer : copy.printer;
      const JobStatus& status = copyTurn.job.status;
      if (status.state == JobState::Completed) return CopyObservation::JobCompleted;
      if (isWaiting(status.state))
        return copyTurn.jobPrinter != turn.printer && status.state != JobState::Processing
                   ? CopyObservation::JobOnLeftPrinter
                   : CopyObservation::JobWaiting;
      if (copyTurn.job.cancelledAsStuck) return CopyObservation::JobCancelledAsStuck;
      if (isPersonsCancel(status.state, status.reasons) && !m_cancelledHere.count(copy.jobId) &&
          !queueRemoved(copyTurn.jobPrinter))
        return CopyObservation::JobCancelledByPerson;
      return copy.attempts >= kMaxAttempts ? CopyObservation::JobLostAtLastAttempt : CopyObservation::JobLost;
    }
    case JournalState::ToSubmit:
    case JournalState::Failed:
      break;
  }
  if (copy.receipt.isEmpty()) return CopyObservation::NoReceipt;
  const bool known = m_orders[turn.order.key].notInSpooler.count({turn.slot, copy.copy}) > 0;
  if (!known && !copyTurn.found) return CopyObservation::NotLookedUp;
  if (!known && *copyTurn.found > copy.jobId) return CopyObservation::FoundByTitle;
  // Submissions whose answers were lost count: they do not repeat without bound.
  return copy.attempts >= kMaxAttempts ? CopyObservation::NotInSpoolerAtLastAttempt
                                       : CopyObservation::NotInSpooler;
}

bool DispatchCycle::carryOut(SlotTurn& turn, JournalCopy& copy, CopyTurn& copyTurn,
                             const CopyTransition& transition) {
  const PendingOrder& order = turn.order;
  const std::pair key{turn.slot, copy.copy};
  OrderRecord& record = m_orders[order.key];
  switch (transition.action) {
    case CopyAction::None:
      break;
    case CopyAction::Wait:
      if (waitsOnStoppedPrinter(copyTurn.jobPrinter, copyTurn.job.status))
        reportOrderFailure(
            order,
            QStringLiteral("Pedido %1 aguardando a impressora %2").arg(order.code, copyTurn.jobPrinter));
      else if (copyTurn.job.status.state == JobState::Processing)
        sayIfStuck(order, copy, copyTurn.jobPrinter);
      break;
    case CopyAction::RecordCompleted:
      // Written at once: an outcome the spooler told only once (no job history) must not live in
      // memory alone, where a crash would lose it and the copy would print again.
      m_journal->markCompleted(order.key, turn.slot, copy.copy);
      copy.state = JournalState::Completed;
      break;
    case CopyAction::CancelJob:
      if (!m_printer->cancelJob(int(copy.jobId))) {
        // It started or ended meanwhile: followed where it is.
        carryOut(turn, copy, copyTurn,
                 {copy.state, CopyObservation::JobWaiting, CopyAction::Wait, copy.state});
        return true;
      }
      // Moved off that printer: the copy goes to the slot's printer now, not twice. The
      // scheduler tells this cancel as it tells a person's: it is known here by its job.
      m_cancelledHere.insert(copy.jobId);
      m_journal->markFailed(order.key, turn.slot, copy.copy);
      copy.state = JournalState::Failed;
      reportOrderFailure(order,
                         QStringLiteral("Pedido %1: trabalho %2 da impressora %3 cancelado; enviado para a "
                                        "impressora %4")
                             .arg(order.code)
                             .arg(copy.jobId)
                             .arg(copyTurn.jobPrinter, turn.printer));
      break;
    case CopyAction::Retry:
      m_journal->markFailed(order.key, copy.slot, copy.copy);
      copy.state = JournalState::Failed;
      reportOrderFailure(order,
                         QStringLiteral("Pedido %1: o trabalho %2 da impressora %3 %4; será impresso de novo")
                             .arg(order.code)
                             .arg(copy.jobId)
                             .arg(copyTurn.jobPrinter, lostJobReason(copyTurn.job.status.state)));
      break;
    case CopyAction::Hold:
      hold(order, copy, copyTurn, transition.observation);
      break;
    case CopyAction::Refuse:
      // Never a blank page marked as the order's receipt.
      throw Error(
          QStringLiteral("o comprovante da impressora %1 não foi composto").arg(slotNumber(turn.slot)));
    case CopyAction::LookUp: {
      // A submission cut short (crash, lost answer) may have left a job: taken instead of
      // printing again. A job older than the one that failed is that failed job.
      // On the slot's printer, and on the one its last job went to should the slot have moved.
      const QString title = jobTitle(order.id, turn.slot, copy.copy);
      int found = m_printer->findJob(turn.printer, title);
      copyTurn.foundPrinter = turn.printer;
      if (!copy.printer.isEmpty() && copy.printer != turn.printer) {
        const int there = m_printer->findJob(copy.printer, title);
        if (there > found) {
          found = there;
          copyTurn.foundPrinter = copy.printer;
        }
      }
      // A journal started this run knows no job of an earlier run: only one still on its way is
      // taken as this copy's; a finished one may be an older order's that had the same id.
      if (found > 0 && copy.jobId == 0 && m_journal->isFresh() && !record.submittedThisRun.count(key) &&
          !isWaiting(m_printer->jobState(found).state))
        found = 0;
      copyTurn.found = found;
      if (found <= copy.jobId) record.notInSpooler.insert(key);
      break;
    }
    case CopyAction::Adopt:
      recordSubmission(turn, copy, *copyTurn.found, copyTurn.foundPrinter);
      break;
    case CopyAction::Submit:
      submit(turn, copy);
      break;
  }
  return false;
}

void DispatchCycle::submit(SlotTurn& turn, JournalCopy& copy) {
  const std::pair key{turn.slot, copy.copy};
  OrderRecord& record = m_orders[turn.order.key];
  if (!turn.document)
    turn.document = m_printer->render(printedText(copy.receipt, turn.slot), turn.paperWidth, turn.slot);
  // Counted before it goes: a journal that cannot be written stops the submission here, rather
  // than letting a copy go out that a restart would not know of.
  m_journal->beginAttempt(turn.order.key, turn.slot, copy.copy);
  ++copy.attempts;
  record.notInSpooler.erase(key);
  record.submittedThisRun.insert(key);
  int jobId = 0;
  try {
    jobId = m_printer->submit(turn.printer, *turn.document, jobTitle(turn.order.id, turn.slot, copy.copy));
  } catch (const UncertainSubmitError&) {
    throw;  // looked for by its title next time
  } catch (const std::exception&) {
    record.notInSpooler.insert(key);
    --copy.attempts;
    m_journal->markRefused(turn.order.key, turn.slot, copy.copy);
    throw;
  }
  recordSubmission(turn, copy, jobId, turn.printer);
}

void DispatchCycle::recordSubmission(SlotTurn& turn, JournalCopy& copy, int jobId, const QString& printer) {
  const QString title = jobTitle(turn.order.id, turn.slot, copy.copy);
  m_journal->markSubmitted(turn.order.key, turn.slot, copy.copy, jobId, printer, title, m_printer->server());
  copy.state = JournalState::Submitted;
  copy.jobId = jobId;
  copy.title = title;
  copy.printer = printer;
  copy.server = m_printer->server();
  turn.submitted = true;
}

DispatchCycle::CopyJob DispatchCycle::lookUpJob(const JournalCopy& copy) {
  CopyJob job;
  // A job sent to another spooler than the one asked now is not known here: its outcome is
  // unknown.
  if (!copy.server.isEmpty() && copy.server != m_printer->server()) return job;
  job.status = m_printer->jobState(int(copy.jobId));
  std::optional<JobOutcome> outcome;
  if (job.status.state == JobState::Unknown || job.status.state == JobState::Cancelled) {
    // Gone from the spooler (no job history): its outcome from the events, when it is ours. It
    // may have ended since the events were last fetched: fetched again before it counts as lost.
    outcome = m_printer->takeOutcome(int(copy.jobId));
    if (!outcome && job.status.state == JobState::Unknown) {
      m_printer->pollOutcomes();
      outcome = m_printer->takeOutcome(int(copy.jobId));
    }
    if (outcome && !copy.printer.isEmpty() && !outcome->printer.isEmpty() && outcome->printer != copy.printer)
      outcome.reset();
  }
  if (outcome && job.status.state == JobState::Unknown) {
    job.status.state = outcome->state;
    job.status.title = outcome->title;
    job.status.reasons = outcome->reasons;
  }
  job.cancelledAsStuck = outcome && outcome->cancelledAsStuck();
  // A job of another title is another document that took the number (the spooler's state was
  // reset): this copy's outcome is unknown.
  if (job.status.state != JobState::Unknown && !copy.title.isEmpty() && job.status.title != copy.title)
    job = CopyJob();
  return job;
}

void DispatchCycle::hold(const PendingOrder& order, JournalCopy& copy, const CopyTurn& copyTurn,
                         CopyObservation seen) {
  QString cause;
  switch (seen) {
    case CopyObservation::JobCancelledAsStuck:
      // The scheduler's time limit ends a job with a person's reasons; held all the same, as a
      // receipt that late should not come out by itself.
      cause = QStringLiteral("o CUPS cancelou o trabalho, parado além do tempo máximo");
      break;
    case CopyObservation::JobCancelledByPerson:
      cause = QStringLiteral("o trabalho foi cancelado por uma pessoa");
      break;
    case CopyObservation::NotInSpoolerAtLastAttempt:
      cause = QStringLiteral("o servidor de impressão não confirmou o envio após %1 tentativas")
                  .arg(copy.attempts);
      break;
    default:
      cause = QStringLiteral("o trabalho %1 após %2 tentativas")
                  .arg(lostJobReason(copyTurn.job.status.state))
                  .arg(copy.attempts);
      break;
  }
  // Not sent again by itself: a person decides (Reimprimir, or mark it printed).
  m_journal->markHalted(order.key, copy.slot, copy.copy, cause);
  copy.state = JournalState::Halted;
  const QString printer =
      copyTurn.jobPrinter.isEmpty() ? m_settings.printer(copy.slot).printer : copyTurn.jobPrinter;
  if (reportOrderFailure(order, waitsForAPersonLine(order.code, printer, cause)) && m_waitingHandler)
    m_waitingHandler(order.id, order.code);
}

void DispatchCycle::sayIfStuck(const PendingOrder& order, const JournalCopy& copy, const QString& printer) {
  const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
  auto& since = m_orders[order.key].processingSince;
  const auto [it, first] = since.try_emplace({copy.slot, copy.copy}, now);
  if (first || it->second.secsTo(now) < kStuckAfterSecs) return;
  QString state;
  try {
    state = printerStateText(m_printer->printerState(printer));
  } catch (const std::exception& e) {
    state = errorText(e);
  }
  reportOrderFailure(order, QStringLiteral("Pedido %1 imprimindo há mais de 2 minutos na impressora %2 (%3)")
                                .arg(order.code, printer, state));
}

bool DispatchCycle::queueRemoved(const QString& printer) {
  try {
    return m_printer->printerState(printer).state == PrinterState::NotFound;
  } catch (const std::exception&) {
    return false;  // unknown: the cancel stands as it looks
  }
}

bool DispatchCycle::waitsOnStoppedPrinter(const QString& printer, const JobStatus& status) {
  if (status.state == JobState::Held || status.state == JobState::Stopped) return true;
  auto it = m_printerPaused.find(printer);
  if (it == m_printerPaused.end()) {
    bool paused = false;
    try {
      const PrinterStatus state = m_printer->printerState(printer);
      paused = state.state == PrinterState::Stopped || state.state == PrinterState::NotFound;
    } catch (const std::exception&) {
      // Unknown: the job is simply still on its way.
    }
    it = m_printerPaused.insert(printer, paused);
  }
  return it.value();
}

}  // namespace impresso
