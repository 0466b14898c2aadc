#pragma once
// Print jobs and printer states through IPP requests to the CUPS scheduler.
//
// Every call opens its own connection to the server (cupsServer() by default, that is
// CUPS_SERVER or the client.conf setting), bounded by the object's timeout, and closes it
// before returning, so a call never waits long on a scheduler that is busy or gone, and a
// dropped connection never leaks into the next call. libcups keeps its error text, user name
// and server choice per thread; each call reads them on the thread that makes it. An object
// holds only its settings, so it may be used from any one thread at a time (the print worker);
// separate objects may be used from separate threads at once.
#include <QString>
#include <QStringList>

#include "common/error.h"

namespace impresso {

enum class DocumentFormat {
  Pdf,  // application/pdf: goes through the queue's filters
  Raw,  // application/vnd.cups-raw: sent to the device as it is
};

// IPP job-state; Unknown when the scheduler no longer knows the job (purged history, other
// server).
enum class JobState { Pending, Held, Processing, Stopped, Cancelled, Aborted, Completed, Unknown };

struct JobStatus {
  JobState state = JobState::Unknown;
  QString title;        // job-name as submitted
  QStringList reasons;  // job-state-reasons without "none", e.g. "job-printing", "job-hold-until-specified"
  QString message;      // the backend's last message on the job (job-printer-state-message), often empty
  QStringList printerReasons;  // the printer's reasons when the job last changed (job-printer-state-reasons)
};

enum class PrinterState { Idle, Processing, Stopped, NotFound };

struct PrinterStatus {
  PrinterState state = PrinterState::NotFound;
  bool acceptingJobs = false;
  QStringList reasons;  // printer-state-reasons without "none", e.g. "paused", "media-empty-error"
  QString message;      // printer-state-message, often empty
  QString deviceUri;    // device-uri, e.g. "impresso-escpos://10.0.0.5:9100"; empty when not readable
};

// A submission that failed without a clear answer: the job may exist. Submitting again may
// print twice; look for the job by its title first.
class UncertainSubmitError : public Error {
 public:
  using Error::Error;
};

class CupsJobs {
 public:
  static constexpr int kDefaultTimeoutMs = 5000;

  // `server` as CUPS_SERVER takes it ("host", "host:port" or a socket path); empty means the
  // default server. `timeoutMs` bounds connecting and each wait for the server's data.
  explicit CupsJobs(const QString& server = {}, int timeoutMs = kDefaultTimeoutMs);

  // Submits the file as one Print-Job request (file and job arrive together, so a job never
  // exists without its document) and returns the new job's id. `media` (e.g.
  // "Custom.80.00x120.50mm") is the job's paper size; empty leaves the queue's default. Throws Error with
  // CUPS's message when the printer does not exist, does not accept jobs, the file cannot be read or the
  // request fails; UncertainSubmitError when the connection broke or timed out after the
  // request was sent, so the scheduler may have created the job all the same.
  int submitFile(const QString& printer, const QString& filePath, const QString& title,
                 DocumentFormat format = DocumentFormat::Pdf, const QString& media = {}) const;

  // The newest job of this user on the printer, finished or not, whose title is exactly `title`;
  // 0 when there is none (or no such printer). Throws Error as jobState(). Finds a job whose submission was
  // cut short, so that it is not submitted twice.
  int findJob(const QString& printer, const QString& title) const;

  // The queues that send jobs to their device as they are, with no driver (made with "lpadmin
  // -m raw"): the scheduler names their model "Local Raw Printer". A thermal printer on such a
  // queue needs ESC/POS. Throws Error as jobState().
  QStringList rawQueues() const;

  // The queues of the impresso-escpos backend whose printer answers no status request, so their
  // jobs go out without a paper check ("impresso-unconfirmed-report"). Throws Error as jobState().
  QStringList unconfirmedQueues() const;

  // The server's default destination; empty when there is none.
  QString defaultPrinter() const;

  // The job's state; Unknown when the server does not know the job. Throws Error when the
  // server cannot be asked (not running, no answer within the timeout).
  JobStatus jobState(int jobId) const;

  // The printer's state; NotFound when there is no such queue. Throws Error as jobState().
  PrinterStatus printerState(const QString& printer) const;

  // Cancels the job; false when the server would not (it finished or is gone). Throws Error as
  // jobState().
  bool cancelJob(int jobId) const;

  QString server() const;

 private:
  QString m_server;
  int m_timeoutMs;
};

QString jobStateName(JobState state);

// Whether a job that ended in that state was cancelled by a person (with `cancel`, lprm, the web
// page, at the printer's panel) rather than by the system. The scheduler gives a person's cancel
// no reason the job keeps ("processing-to-stop-point" on a job that had not started), and gives
// "job-canceled-by-user" to its own cancels too (a queue deleted, a job past MaxJobTime): a
// cancelled job is a person's unless its reasons show the system did it. A device that failed the
// copy is no person either: such jobs are read as aborted. A job the caller cancelled itself is
// the caller's to know.
bool isPersonsCancel(JobState state, const QStringList& reasons);

// The impresso-escpos backend's printer reason on a copy it failed at the device: the scheduler
// ends such a job "canceled", but it is a failed copy.
inline constexpr const char* kCopyFailedReason = "impresso-copy-failed-report";

}  // namespace impresso
