#pragma once
// Final job outcomes learned from the scheduler's event notifications (IPP subscriptions with the
// "ippget" pull method). The scheduler keeps a subscription's events apart from its jobs, so a
// job that finished and was dropped at once (PreserveJobHistory No) is still reported completed,
// and a job cancelled or aborted is told apart from one that was lost.
//
// One object per server: jobs cancelled before they reach a printer are the server's events, not
// a printer's. Like CupsJobs, every call opens its own bounded connection; an object
// may be used from any one thread at a time.
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "printing/cups_jobs.h"

namespace impresso {

struct JobOutcome {
  int jobId = 0;
  JobState state = JobState::Unknown;  // Completed, Cancelled or Aborted
  QString title;                       // job-name
  QString printer;                     // the queue the job was on; empty when it never reached one
  QStringList reasons;                 // job-state-reasons without "none"
  QString text;                        // notify-text: the scheduler's own words, always in English

  // Cancelled by a person, not by the system (isPersonsCancel()): the copy must not be sent again
  // by itself.
  bool cancelledByPerson() const;
  // Cancelled by the scheduler after its time limit (MaxJobTime, job-cancel-after), which it
  // reports with a person's reasons: only its words tell it apart.
  bool cancelledAsStuck() const;
};

class JobEvents {
 public:
  // The subscription lasts this long without a poll; each poll renews it well before then. A
  // program that ends without cancelling it leaves nothing behind for longer.
  static constexpr int kLeaseSeconds = 3600;
  // Outcomes kept for take(); the server's events cover other programs' jobs too, which nobody
  // asks for, so the oldest are forgotten beyond this.
  static constexpr int kMaxKeptOutcomes = 1000;

  explicit JobEvents(const QString& server = {}, int timeoutMs = CupsJobs::kDefaultTimeoutMs);
  ~JobEvents();  // cancels the subscription, as far as the server answers
  JobEvents(const JobEvents&) = delete;
  JobEvents& operator=(const JobEvents&) = delete;

  // Subscribes to the server's job events. Jobs that end before this are not reported. Throws
  // Error when the server cannot be asked or refuses.
  void subscribe();
  bool subscribed() const { return m_subscriptionId > 0; }

  // Fetches the events since the last poll (subscribing first when needed) and returns the jobs
  // that reached a final state among them. They are also kept until take() asks for them (the
  // newest kMaxKeptOutcomes). Throws Error as subscribe().
  QList<JobOutcome> poll();

  // The final outcome of the job, once (it is forgotten after this); empty while none is known.
  std::optional<JobOutcome> take(int jobId);

  // True once events may have been missed (the subscription had to be made again after the
  // server lost it, or the server dropped events before they were fetched): a job with no
  // outcome may then have ended all the same. Cleared by this call.
  bool takeEventsMissed();

 private:
  void renewIfDue();
  void cancelSubscription();

  QString m_server;
  int m_timeoutMs;
  int m_subscriptionId = 0;
  int m_nextSequence = 1;
  QElapsedTimer m_renewed;  // since the lease was last taken or renewed
  bool m_eventsMissed = false;
  QHash<int, JobOutcome> m_outcomes;
  QSet<int> m_started;  // jobs seen processing that have not ended yet
};

// Whether the scheduler keeps finished jobs (its PreserveJobHistory setting, "Yes" by default);
// empty when its settings cannot be read, as on most systems only an administrator may. Its own
// configuration is asked for over the connection, so a private scheduler is read, not the
// system's file. Throws Error when the server cannot be reached.
std::optional<bool> schedulerKeepsJobHistory(const QString& server = {},
                                             int timeoutMs = CupsJobs::kDefaultTimeoutMs);

// The same answer from the text of a cupsd.conf: "No" (or "Off", "False") turns it off; "Yes" or a
// time keeps finished jobs, for that long.
bool keepsJobHistory(const QByteArray& cupsdConf);

}  // namespace impresso
