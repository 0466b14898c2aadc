/*
 * Follows the end of print jobs through a pull subscription on the CUPS server. subscribe()
 * creates it, each poll() renews it once half the lease has passed and fetches the events after
 * the last sequence number seen, and the destructor cancels it. Each request opens its own
 * CupsConnection. Final job states are kept as JobOutcome per job id for take() to collect, while
 * a gap in sequence numbers or a lost subscription raises a flag read by takeEventsMissed().
 * keepsJobHistory reads the scheduler's configuration to say whether finished jobs stay in its
 * history.
 */
#include "printing/cups_job_events.h"

#include <cups/cups.h>

#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "printing/cups_connection.h"

namespace impresso {

namespace {

struct ResponseDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Response = std::unique_ptr<ipp_t, ResponseDeleter>;

// IPP success codes run from successful-ok up to successful-ok-events-complete; anything above is
// a redirection or an error.
bool succeeded(ipp_status_t status) { return status <= IPP_STATUS_OK_EVENTS_COMPLETE; }

// The server's own URI: a job that is cancelled before it reaches a printer is not a printer's
// event, so the subscription is the server's.
ipp_t* newServerRequest(ipp_op_t op) {
  ipp_t* request = ippNewRequest(op);
  char uri[HTTP_MAX_URI];
  // printer-uri is built from localhost, the IPP port and the root path, naming the scheduler
  // itself.
  httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return request;
}

// Only completed, cancelled and aborted map to a state; pending, held, processing and stopped give
// nothing, so poll() skips those events.
std::optional<JobState> finalState(int ippState) {
  switch (ippState) {
    case IPP_JSTATE_COMPLETED:
      return JobState::Completed;
    case IPP_JSTATE_CANCELED:
      return JobState::Cancelled;
    case IPP_JSTATE_ABORTED:
      return JobState::Aborted;
    default:
      return std::nullopt;
  }
}

// One event notification: the attributes of one event group.
struct Event {
  int sequence = 0;
  int jobId = 0;
  int jobState = 0;
  QString title, printer, text;
  QStringList reasons;
  QStringList printerReasons;  // the printer's when the event happened
};

QStringList keywords(ipp_attribute_t* a) {
  QStringList out;
  for (int i = 0; i < ippGetCount(a); ++i) {
    const QString keyword = QString::fromUtf8(ippGetString(a, i, nullptr));
    // The keyword none stands for an empty list and is dropped.
    if (keyword != u"none") out << keyword;
  }
  return out;
}

QList<Event> readEvents(ipp_t* response) {
  QList<Event> events;
  Event* current = nullptr;
  ipp_tag_t group = IPP_TAG_ZERO;
  for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    const char* name = ippGetName(a);
    // Each event is its own group; a nameless attribute separates two groups of the same tag.
    if (!name || ippGetGroupTag(a) != group) {
      group = ippGetGroupTag(a);
      current = nullptr;
      if (!name) continue;
    }
    if (group != IPP_TAG_EVENT_NOTIFICATION) continue;
    // A new Event is begun by the first named attribute after a group change or separator, so all
    // of one group's attributes land in one entry.
    if (!current) current = &events.emplace_back();
    const QLatin1StringView n(name);
    if (n == QLatin1StringView("notify-sequence-number"))
      current->sequence = ippGetInteger(a, 0);
    else if (n == QLatin1StringView("notify-job-id"))
      current->jobId = ippGetInteger(a, 0);
    else if (n == QLatin1StringView("job-state"))
      current->jobState = ippGetInteger(a, 0);
    else if (n == QLatin1StringView("job-name"))
      current->title = QString::fromUtf8(ippGetString(a, 0, nullptr));
    else if (n == QLatin1StringView("printer-name"))
      current->printer = QString::fromUtf8(ippGetString(a, 0, nullptr));
    else if (n == QLatin1StringView("job-state-reasons"))
      current->reasons = keywords(a);
    else if (n == QLatin1StringView("printer-state-reasons"))
      current->printerReasons = keywords(a);
    else if (n == QLatin1StringView("notify-text"))
      current->text = QString::fromUtf8(ippGetString(a, 0, nullptr));
  }
  return events;
}

}  // namespace

bool JobOutcome::cancelledByPerson() const { return isPersonsCancel(state, reasons); }

bool JobOutcome::cancelledAsStuck() const {
  return state == JobState::Cancelled && text.startsWith(QLatin1String("Canceling stuck job"));
}

JobEvents::JobEvents(const QString& server, int timeoutMs) : m_server(server), m_timeoutMs(timeoutMs) {}

JobEvents::~JobEvents() {
  try {
    cancelSubscription();
  } catch (...) {
    // The lease ends it in time.
  }
}

void JobEvents::subscribe() {
  CupsConnection connection(m_server, m_timeoutMs);
  ipp_t* request = newServerRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
  ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr, "ippget");
  const char* events[] = {"job-completed", "job-state-changed"};
  ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", 2, nullptr, events);
  ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", kLeaseSeconds);
  // cupsDoRequest frees the request whatever the outcome, so only the response needs the deleter.
  const Response response(cupsDoRequest(connection.http(), request, "/"));
  ipp_attribute_t* id =
      response ? ippFindAttribute(response.get(), "notify-subscription-id", IPP_TAG_INTEGER) : nullptr;
  // A failed status and an answer without a subscription id both throw, with m_subscriptionId left
  // as it was, so a later poll() subscribes again.
  if (!succeeded(cupsLastError()) || !id)
    throw Error(QStringLiteral("Não foi possível acompanhar os trabalhos de impressão: %1")
                    .arg(QString::fromUtf8(cupsLastErrorString())));
  m_subscriptionId = ippGetInteger(id, 0);
  // Sequence numbers of a new subscription start at 1.
  m_nextSequence = 1;
  m_renewed.start();
}

QList<JobOutcome> JobEvents::poll() {
  // The first poll subscribes; each later one renews first when due.
  if (!subscribed()) subscribe();
  renewIfDue();
  CupsConnection connection(m_server, m_timeoutMs);
  ipp_t* request = newServerRequest(IPP_OP_GET_NOTIFICATIONS);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids", m_subscriptionId);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers", m_nextSequence);
  // notify-wait false: the server answers at once with what it has instead of holding the request
  // open.
  ippAddBoolean(request, IPP_TAG_OPERATION, "notify-wait", 0);
  const Response response(cupsDoRequest(connection.http(), request, "/"));
  const ipp_status_t status = cupsLastError();
  if (status == IPP_STATUS_ERROR_NOT_FOUND) {
    // The server lost the subscription (restarted, or the lease ran out): start again.
    m_subscriptionId = 0;
    m_eventsMissed = true;
    subscribe();
    return {};
  }
  if (!response || !succeeded(status))
    throw Error(QStringLiteral("Não foi possível ler os eventos de impressão: %1")
                    .arg(QString::fromUtf8(cupsLastErrorString())));

  QList<JobOutcome> finished;
  for (const Event& event : readEvents(response.get())) {
    // Example: with m_nextSequence 5 and events 3, 4, 5, 7, events 3 and 4 are skipped, 5 is taken
    // and moves it to 6, then 7 is above 6 and marks events missed, leaving it at 8.
    if (event.sequence < m_nextSequence) continue;  // already seen
    if (event.sequence > m_nextSequence) m_eventsMissed = true;
    m_nextSequence = event.sequence + 1;
    // A job seen processing is remembered, so that a later cancel can be checked against the
    // printer's reason below.
    if (event.jobState == IPP_JSTATE_PROCESSING) {
      if (m_started.size() >= kMaxKeptOutcomes) m_started.clear();  // only other programs' jobs linger
      m_started.insert(event.jobId);
    }
    std::optional<JobState> state = finalState(event.jobState);
    if (!state || event.jobId <= 0) continue;
    const bool started = m_started.remove(event.jobId);
    // An outcome already held for this job and not yet taken is kept, and the repeat is ignored.
    if (m_outcomes.contains(event.jobId)) continue;
    // A copy the impresso-escpos backend failed at the device ends "canceled" with the
    // "job-canceled-by-user" of a person's cancel; the printer's reason tells it apart, once the
    // job had started (the reason stays on the printer until its next job).
    if (*state == JobState::Cancelled && started &&
        event.printerReasons.contains(QLatin1String(kCopyFailedReason)))
      state = JobState::Aborted;
    JobOutcome outcome{event.jobId, *state, event.title, event.printer, event.reasons, event.text};
    m_outcomes.insert(event.jobId, outcome);
    // Over the cap, the entry with the lowest job id is dropped.
    if (m_outcomes.size() > kMaxKeptOutcomes) {
      const QList<int> ids = m_outcomes.keys();
      m_outcomes.remove(*std::min_element(ids.cbegin(), ids.cend()));
    }
    finished << outcome;
  }
  return finished;
}

// The outcome is removed as it is returned, so a second take of the same id right after gives
// nullopt.
std::optional<JobOutcome> JobEvents::take(int jobId) {
  const auto it = m_outcomes.constFind(jobId);
  if (it == m_outcomes.constEnd()) return std::nullopt;
  JobOutcome outcome = *it;
  m_outcomes.erase(it);
  return outcome;
}

// Reads and clears the flag in one step.
bool JobEvents::takeEventsMissed() { return std::exchange(m_eventsMissed, false); }

void JobEvents::renewIfDue() {
  // Monotonic: a clock set back would stop the renewals, one set forward would let the lease lapse.
  if (m_renewed.isValid() && m_renewed.elapsed() < kLeaseSeconds * 1000 / 2) return;
  CupsConnection connection(m_server, m_timeoutMs);
  ipp_t* request = newServerRequest(IPP_OP_RENEW_SUBSCRIPTION);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", m_subscriptionId);
  ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", kLeaseSeconds);
  const Response response(cupsDoRequest(connection.http(), request, "/"));
  // A subscription already gone is found by the poll that follows.
  if (succeeded(cupsLastError())) m_renewed.start();
}

void JobEvents::cancelSubscription() {
  if (!subscribed()) return;
  CupsConnection connection(m_server, m_timeoutMs);
  ipp_t* request = newServerRequest(IPP_OP_CANCEL_SUBSCRIPTION);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", m_subscriptionId);
  const Response response(cupsDoRequest(connection.http(), request, "/"));
  // The id is cleared whatever the answer, so the cancel is tried once.
  m_subscriptionId = 0;
}

bool keepsJobHistory(const QByteArray& cupsdConf) {
  bool keeps = true;
  int depth = 0;  // inside <Location>, <Policy>...: those lines are not the server's own settings
  for (const QByteArray& raw : cupsdConf.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    if (line.startsWith("</")) {
      // A stray closing tag cannot push depth below zero.
      depth = std::max(0, depth - 1);
      continue;
    }
    if (line.startsWith('<')) {
      ++depth;
      continue;
    }
    const QList<QByteArray> words = line.simplified().split(' ');
    // Only top-level directives count, and the last PreserveJobHistory line wins: any value other
    // than no, off, false or 0, a duration such as 30m included, means history is kept. With no
    // such line the answer is true.
    if (depth > 0 || words.size() < 2 || words.first().toLower() != "preservejobhistory") continue;
    const QByteArray value = words.at(1).toLower();
    keeps = !(value == "no" || value == "off" || value == "false" || value == "0");
  }
  return keeps;
}

std::optional<bool> schedulerKeepsJobHistory(const QString& server, int timeoutMs) {
  CupsConnection connection(server, timeoutMs);
  QTemporaryFile file;
  if (!file.open()) return std::nullopt;
  // No temporary file, or any HTTP status but OK, leaves the answer unknown instead of guessing.
  if (cupsGetFd(connection.http(), "/admin/conf/cupsd.conf", file.handle()) != HTTP_STATUS_OK)
    return std::nullopt;
  // Rewinds before reading what cupsGetFd wrote through the handle.
  file.seek(0);
  return keepsJobHistory(file.readAll());
}

}  // namespace impresso
