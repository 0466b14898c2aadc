#pragma once
// Where the dispatch cycle's receipts go: the template and CUPS in the program, recorders in tests
// and benchmarks. Used from the cycle's worker thread, one call at a time.
#include <QString>
#include <optional>

#include "printing/cups_job_events.h"
#include "printing/cups_jobs.h"
#include "service/receipt_renderer.h"
#include "settings/print_settings.h"

namespace impresso {

// The receipt texts handed in are the ones to print: the cycle has run them through the receipt
// statement where one is needed.
class ReceiptPrinter {
 public:
  virtual ~ReceiptPrinter() = default;

  // Shows the receipt in the preview window once per copy of the slot and returns when the
  // windows are closed. Throws Error when the receipt cannot be laid out.
  virtual void preview(const QString& receipt, int paperWidth, PrinterSlot slot) = 0;
  // The receipt made once for the slot's printer: a PDF, or ESC/POS bytes for a slot set to
  // ESC/POS. Throws Error.
  virtual ReceiptDocument render(const QString& receipt, int paperWidth, PrinterSlot slot) = 0;
  // One copy of the document as a job of that title; returns the job id. Throws Error when the
  // printer refused it or does not exist, UncertainSubmitError when the answer was lost.
  virtual int submit(const QString& printer, const ReceiptDocument& document, const QString& title) = 0;
  // As CupsJobs: job state, the newest job of that title (0: none), printer state. Throw Error
  // when the spooler cannot be asked.
  virtual JobStatus jobState(int jobId) = 0;
  virtual int findJob(const QString& printer, const QString& title) = 0;
  virtual PrinterStatus printerState(const QString& printer) = 0;
  // Cancels a job that has not printed; false when the spooler would not. Throws Error when it
  // cannot be asked.
  virtual bool cancelJob(int /*jobId*/) { return false; }
  // The spooler the jobs go to, as the journal records it with each job; empty when it is no
  // server's.
  virtual QString server() const { return {}; }

  // Outcomes that outlive their jobs: learned from the spooler's events, so that a job the
  // spooler no longer knows (no job history) is still known completed, cancelled or aborted.
  // Fetches what happened since the last call; never throws (an outcome not learned is unknown).
  virtual void pollOutcomes() {}
  // The job's final outcome, once; empty while none is known.
  virtual std::optional<JobOutcome> takeOutcome(int /*jobId*/) { return std::nullopt; }
  // Whether the spooler keeps finished jobs; empty when it cannot say.
  virtual std::optional<bool> keepsJobHistory() { return std::nullopt; }
};

// The program's: the receipt template (or ESC/POS bytes) through ReceiptRenderer, jobs through the
// CUPS scheduler in the document's format.
class CupsReceiptPrinter final : public ReceiptPrinter {
 public:
  // The renderer is borrowed and must outlive the printer.
  explicit CupsReceiptPrinter(const ReceiptRenderer& renderer) : m_renderer(renderer) {}

  void preview(const QString& receipt, int paperWidth, PrinterSlot slot) override {
    m_renderer.preview(receipt, paperWidth, slot);
  }
  ReceiptDocument render(const QString& receipt, int paperWidth, PrinterSlot slot) override {
    return m_renderer.render(receipt, paperWidth, slot);
  }
  int submit(const QString& printer, const ReceiptDocument& document, const QString& title) override {
    // Subscribed before the first job, so that its end is among the events.
    if (!m_events.subscribed()) {
      try {
        m_events.subscribe();
      } catch (const std::exception&) {
        // Tried again at the next poll; the job's state is asked for meanwhile.
      }
    }
    return m_cups.submitFile(printer, document.file->fileName(), title, document.format, document.media);
  }
  JobStatus jobState(int jobId) override { return m_cups.jobState(jobId); }
  int findJob(const QString& printer, const QString& title) override {
    return m_cups.findJob(printer, title);
  }
  PrinterStatus printerState(const QString& printer) override { return m_cups.printerState(printer); }
  bool cancelJob(int jobId) override { return m_cups.cancelJob(jobId); }
  QString server() const override { return m_cups.server(); }
  void pollOutcomes() override {
    if (!m_events.subscribed()) return;  // nothing submitted yet
    try {
      m_events.poll();
    } catch (const std::exception&) {
      // The next poll fetches them: a subscription keeps its events until then.
    }
  }
  std::optional<JobOutcome> takeOutcome(int jobId) override { return m_events.take(jobId); }
  std::optional<bool> keepsJobHistory() override {
    try {
      return schedulerKeepsJobHistory();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

 private:
  const ReceiptRenderer& m_renderer;
  CupsJobs m_cups;
  JobEvents m_events;
};

}  // namespace impresso
