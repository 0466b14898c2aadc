#pragma once
// A receipt printer for tests and benchmarks that plays the spooler: it keeps every job the
// dispatch cycle submits, with its title and receipt, and answers for their states as the test
// sets them. New jobs complete at once unless newJobState says otherwise. The spooler side is
// locked, so a test may look at the jobs through jobsNow() while a worker prints.
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "common/error.h"
#include "service/receipt_printer.h"

namespace testsupport {

class RecordingPrinter : public impresso::ReceiptPrinter {
 public:
  struct Job {
    int id = 0;
    QString printer;
    QString title;
    QString receipt;
    impresso::PrinterSlot slot = impresso::PrinterSlot::First;
    int paperWidth = 0;
    impresso::JobState state = impresso::JobState::Completed;
    QStringList reasons;  // job-state-reasons, as CUPS gives them
  };
  struct Preview {
    QString receipt;
    int paperWidth = 0;
    impresso::PrinterSlot slot = impresso::PrinterSlot::First;
  };

  std::vector<Job> jobs;
  std::vector<Preview> previews;
  impresso::JobState newJobState = impresso::JobState::Completed;
  QString serverName;  // the spooler it plays
  std::atomic<impresso::PrinterState> printerStateValue{impresso::PrinterState::Idle};
  // Final outcomes the spooler's events told, by job id; taken once.
  std::map<int, impresso::JobOutcome> outcomes;
  // Runs before a job is kept; throwing refuses it (Error) or loses the answer after keeping it
  // (UncertainSubmitError: the job exists, the caller does not know).
  std::function<void(const QString& printer, const QString& title)> beforeSubmit;
  // Runs at each render with the receipt text (benchmarks send the receipt statement here).
  std::function<void(const QString& receipt)> onRender;
  // Runs at each preview with the receipt text.
  std::function<void(const QString& receipt)> onPreview;

  void preview(const QString& receipt, int paperWidth, impresso::PrinterSlot slot) override {
    if (onPreview) onPreview(receipt);
    previews.push_back({receipt, paperWidth, slot});
  }
  impresso::ReceiptDocument render(const QString& receipt, int paperWidth,
                                   impresso::PrinterSlot slot) override {
    if (onRender) onRender(receipt);
    m_rendered = {0, {}, {}, receipt, slot, paperWidth, newJobState};
    return {};
  }
  int submit(const QString& printer, const impresso::ReceiptDocument&, const QString& title) override {
    std::lock_guard lock(m_mutex);
    Job job = m_rendered;
    job.id = ++m_lastId;
    job.printer = printer;
    job.title = title;
    job.state = newJobState;
    try {
      if (beforeSubmit) beforeSubmit(printer, title);
    } catch (const impresso::UncertainSubmitError&) {
      jobs.push_back(job);
      throw;
    }
    jobs.push_back(job);
    return job.id;
  }
  impresso::JobStatus jobState(int jobId) override {
    std::lock_guard lock(m_mutex);
    impresso::JobStatus status;
    if (Job* job = find(jobId)) {
      status.state = job->state;
      status.title = job->title;
      status.reasons = job->reasons;
    }
    return status;
  }
  int findJob(const QString& printer, const QString& title) override {
    std::lock_guard lock(m_mutex);
    int found = 0;
    for (const Job& job : jobs)
      if (job.printer == printer && job.title == title) found = std::max(found, job.id);
    return found;
  }
  std::optional<impresso::JobOutcome> takeOutcome(int jobId) override {
    std::lock_guard lock(m_mutex);
    const auto it = outcomes.find(jobId);
    if (it == outcomes.end()) return std::nullopt;
    impresso::JobOutcome outcome = it->second;
    outcomes.erase(it);
    return outcome;
  }
  QString server() const override { return serverName; }
  bool cancelJob(int jobId) override {
    std::lock_guard lock(m_mutex);
    Job* job = find(jobId);
    if (!job || (job->state != impresso::JobState::Pending && job->state != impresso::JobState::Held &&
                 job->state != impresso::JobState::Stopped))
      return false;
    job->state = impresso::JobState::Cancelled;
    return true;
  }
  impresso::PrinterStatus printerState(const QString&) override {
    impresso::PrinterStatus status;
    status.state = printerStateValue;
    status.acceptingJobs = true;
    std::lock_guard lock(m_mutex);
    status.reasons = m_printerReasons;
    return status;
  }
  // The printer-state-reasons the spooler reports from now on, e.g. "media-empty-error".
  void setPrinterReasons(const QStringList& reasons) {
    std::lock_guard lock(m_mutex);
    m_printerReasons = reasons;
  }

  // A copy of the jobs, safe while a worker submits.
  std::vector<Job> jobsNow() const {
    std::lock_guard lock(m_mutex);
    return jobs;
  }

  Job* find(int jobId) {
    for (Job& job : jobs)
      if (job.id == jobId) return &job;
    return nullptr;
  }
  // Every job's state becomes state (the spooler finished or dropped them).
  void setAll(impresso::JobState state) {
    for (Job& job : jobs) job.state = state;
  }
  int count(impresso::PrinterSlot slot) const {
    return int(std::count_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.slot == slot; }));
  }

 private:
  mutable std::mutex m_mutex;
  Job m_rendered;
  int m_lastId = 0;
  QStringList m_printerReasons;
};

}  // namespace testsupport
