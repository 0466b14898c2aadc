/*
 * Sends IPP requests to the CUPS scheduler and turns its replies into job ids, JobStatus,
 * PrinterStatus and queue names. Each public call builds a request with newRequest(), opens its
 * own CupsConnection to server(), and sends the request. It wraps the reply in Response, which
 * frees it on every exit, then reads cupsLastError(): a not-found status becomes an empty result,
 * and any other failure throws through throwCallFailure(). Replies that list many jobs or queues
 * are walked attribute by attribute, with each object's group closed by a nameless or other-group
 * attribute.
 */
#include "printing/cups_jobs.h"

#include <cups/cups.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <functional>

#include "printing/cups_connection.h"
#include "printing/spooler_error.h"

namespace impresso {

namespace {

// Owns the ipp_t a call returns and deletes it when the scope ends, including when a throw leaves
// the method; copying is deleted so the reply is freed exactly once. Each accessor reads only the
// first value and falls back to 0, false or an empty string when the attribute is absent.
class Response {
 public:
  explicit Response(ipp_t* ipp) : m_ipp(ipp) {}
  ~Response() { ippDelete(m_ipp); }
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  ipp_t* get() const { return m_ipp; }

  // IPP_TAG_ZERO accepts any value tag. A missing attribute yields 0, which jobState()'s switch
  // maps to Unknown and printerState()'s maps to Stopped.
  int integer(const char* name) const {
    ipp_attribute_t* a = ippFindAttribute(m_ipp, name, IPP_TAG_ZERO);
    return a ? ippGetInteger(a, 0) : 0;
  }
  // Only an attribute with the boolean tag counts, so a missing or differently typed one reads as
  // false.
  bool boolean(const char* name) const {
    ipp_attribute_t* a = ippFindAttribute(m_ipp, name, IPP_TAG_BOOLEAN);
    return a && ippGetBoolean(a, 0);
  }
  QString text(const char* name) const {
    ipp_attribute_t* a = ippFindAttribute(m_ipp, name, IPP_TAG_ZERO);
    return a ? QString::fromUtf8(ippGetString(a, 0, nullptr)) : QString();
  }
  // Keyword sets such as *-state-reasons, without the "none" that stands for an empty set.
  QStringList keywords(const char* name) const {
    QStringList out;
    ipp_attribute_t* a = ippFindAttribute(m_ipp, name, IPP_TAG_ZERO);
    for (int i = 0; a && i < ippGetCount(a); ++i) {
      const QString k = QString::fromUtf8(ippGetString(a, i, nullptr));
      if (!k.isEmpty() && k != u"none") out << k;
    }
    return out;
  }

 private:
  ipp_t* m_ipp;
};

// A call the server left unanswered says the server is out of reach, not that the call was wrong.
[[noreturn]] void throwCallFailure(const CupsConnection& connection, const QString& text) {
  // SpoolerUnreachableError is thrown only when the connection reports that it gave up; otherwise
  // a plain Error is thrown. Being noreturn lets cancelJob() end on this call without a return.
  if (connection.gaveUp()) throw SpoolerUnreachableError(text);
  throw Error(text);
}

// IPP success codes run from successful-ok up to successful-ok-events-complete, so replies such as
// ok-ignored-or-substituted still count as success.
bool succeeded(ipp_status_t status) { return status <= IPP_STATUS_OK_EVENTS_COMPLETE; }

// Reads libcups's per-thread error text, so it must run on the thread that made the request.
QString lastCupsError() { return QString::fromUtf8(cupsLastErrorString()); }

QByteArray printerUri(const QString& printer) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", printer.toUtf8().constData());
  return uri;
}

// Every request carries requesting-user-name from cupsUser(). The caller never deletes the
// request, because cupsDoRequest() and cupsDoFileRequest() free it.
ipp_t* newRequest(ipp_op_t op) {
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return request;
}

// The job a request is about, by the scheduler's own URI for it.
void addJobUri(ipp_t* request, int jobId) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d",
                   jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
}

// Adds one keyword attribute whose values are all the given names, in order.
void addRequestedAttributes(ipp_t* request, std::initializer_list<const char*> names) {
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(names.size()),
                nullptr, names.begin());
}

}  // namespace

CupsJobs::CupsJobs(const QString& server, int timeoutMs) : m_server(server), m_timeoutMs(timeoutMs) {}

// An empty server falls back to cupsServer(), read on the calling thread at the time of each call.
QString CupsJobs::server() const { return m_server.isEmpty() ? QString::fromUtf8(cupsServer()) : m_server; }

int CupsJobs::submitFile(const QString& printer, const QString& filePath, const QString& title,
                         DocumentFormat format, const QString& media) const {
  // Builds the Error without throwing it; callers either throw it or reuse its message in an
  // UncertainSubmitError.
  auto fail = [&](const QString& why) {
    return Error(
        QStringLiteral("A impressora \"%1\" não aceitou o trabalho \"%2\": %3").arg(printer, title, why));
  };
  // cupsDoFileRequest() would send the request before finding the file unreadable.
  QFile file(filePath);
  // Only readability is checked here, so the file is closed again at once and libcups reopens it
  // by path.
  if (!file.open(QIODevice::ReadOnly)) throw fail(file.errorString() + QStringLiteral(" (%1)").arg(filePath));
  file.close();

  CupsConnection connection(server(), m_timeoutMs);
  ipp_t* request = newRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               printerUri(printer).constData());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.toUtf8().constData());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               format == DocumentFormat::Raw ? "application/vnd.cups-raw" : "application/pdf");
  if (!media.isEmpty())
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, media.toUtf8().constData());
  // The file's bytes are sent with the request, so the job and its document reach the scheduler
  // together.
  const Response response(
      cupsDoFileRequest(connection.http(), request, "/", QFile::encodeName(filePath).constData()));
  if (!response.get()) {
    // Nothing came back: the request may or may not have reached the scheduler.
    throw UncertainSubmitError(fail(lastCupsError()).message());
  }
  // A reply did arrive but carried an error status, so the scheduler clearly refused and no job
  // exists.
  if (!succeeded(cupsLastError())) throw fail(lastCupsError());
  // A success reply without a positive job-id is treated as uncertain, because the job may have
  // been created.
  const int jobId = response.integer("job-id");
  if (jobId <= 0)
    throw UncertainSubmitError(fail(QStringLiteral("a resposta não trouxe o número do trabalho")).message());
  return jobId;
}

JobStatus CupsJobs::jobState(int jobId) const {
  CupsConnection connection(server(), m_timeoutMs);
  ipp_t* request = newRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  addJobUri(request, jobId);
  addRequestedAttributes(request, {"job-state", "job-name", "job-state-reasons", "job-printer-state-message",
                                   "job-printer-state-reasons"});
  const Response response(cupsDoRequest(connection.http(), request, "/"));
  const ipp_status_t status = cupsLastError();
  JobStatus out;
  // Not-found is checked before the reply itself, so an unknown job returns the default status
  // (Unknown, all fields empty) instead of throwing.
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return out;
  if (!response.get() || !succeeded(status))
    throwCallFailure(connection, QStringLiteral("Não foi possível consultar o trabalho %1: %2").arg(jobId).arg(lastCupsError()));
  switch (response.integer("job-state")) {
    case IPP_JSTATE_PENDING:
      out.state = JobState::Pending;
      break;
    case IPP_JSTATE_HELD:
      out.state = JobState::Held;
      break;
    case IPP_JSTATE_PROCESSING:
      out.state = JobState::Processing;
      break;
    case IPP_JSTATE_STOPPED:
      out.state = JobState::Stopped;
      break;
    case IPP_JSTATE_CANCELED:
      out.state = JobState::Cancelled;
      break;
    case IPP_JSTATE_ABORTED:
      out.state = JobState::Aborted;
      break;
    case IPP_JSTATE_COMPLETED:
      out.state = JobState::Completed;
      break;
    default:
      out.state = JobState::Unknown;
      break;
  }
  out.title = response.text("job-name");
  // Both reason lists omit "none", so a job with no reasons yields an empty list.
  out.reasons = response.keywords("job-state-reasons");
  out.message = response.text("job-printer-state-message");
  out.printerReasons = response.keywords("job-printer-state-reasons");
  // The impresso-escpos backend cancels at the device a copy the printer failed (paper out
  // mid-receipt), so that no queue policy leaves it waiting; the scheduler then calls it
  // cancelled, as it does a person's cancel. It is a failed copy.
  if (out.state == JobState::Cancelled && out.printerReasons.contains(QLatin1String(kCopyFailedReason)) &&
      !out.reasons.contains(QLatin1String("job-canceled-by-user")) &&
      !out.reasons.contains(QLatin1String("job-canceled-by-operator")))
    out.state = JobState::Aborted;
  return out;
}

// Lists every job on the queue, finished or not, and keeps the highest id among this user's jobs
// whose title matches byte for byte.
int CupsJobs::findJob(const QString& printer, const QString& title) const {
  CupsConnection connection(server(), m_timeoutMs);
  ipp_t* request = newRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               printerUri(printer).constData());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  // Only this user's: root and lpadmin members see every job's title, and another user's job
  // under the same title is not ours to take.
  ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
  addRequestedAttributes(request, {"job-id", "job-name", "job-originating-user-name"});
  const Response response(cupsDoRequest(connection.http(), request, "/"));
  const ipp_status_t status = cupsLastError();
  // A missing queue answers not-found, which is read as no job found rather than as an error.
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return 0;
  if (!response.get() || !succeeded(status))
    throwCallFailure(connection, QStringLiteral("Não foi possível consultar os trabalhos da impressora \"%1\": %2")
                    .arg(printer, lastCupsError()));
  // One group of attributes per job; a nameless attribute separates the groups.
  const QByteArray wanted = title.toUtf8();
  const QByteArray user = cupsUser();
  // Per-job state of the walk, reset at each group boundary.
  int found = 0, jobId = 0;
  bool titleMatches = false, otherUser = false;
  // Closes one job's group. For groups (7,"A",us), (9,"A",other), (8,"A",us) with title "A", the
  // result is 8. A group without job-originating-user-name counts as the user's own.
  auto endOfGroup = [&] {
    if (titleMatches && !otherUser && jobId > found) found = jobId;
    jobId = 0;
    titleMatches = otherUser = false;
  };
  // The leading operation group is not IPP_TAG_JOB, so it only triggers a harmless reset.
  for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a; a = ippNextAttribute(response.get())) {
    const char* name = ippGetName(a);
    if (!name || ippGetGroupTag(a) != IPP_TAG_JOB)
      endOfGroup();
    else if (!std::strcmp(name, "job-id"))
      jobId = ippGetInteger(a, 0);
    else if (!std::strcmp(name, "job-name"))
      titleMatches = wanted == ippGetString(a, 0, nullptr);
    else if (!std::strcmp(name, "job-originating-user-name"))
      otherUser = user != ippGetString(a, 0, nullptr);
  }
  // The last job's group has no separator after it, so it is closed here.
  endOfGroup();
  return found;
}

namespace {

// The queues whose `attribute` passes `matches`, from one CUPS-Get-Printers request.
QStringList queuesWhere(const QString& server, int timeoutMs, const char* attribute,
                        const std::function<bool(ipp_attribute_t*)>& matches) {
  // Shared by rawQueues() and unconfirmedQueues(); `matches` sees only the requested attribute and
  // decides for the whole queue.
  CupsConnection connection(server, timeoutMs);
  ipp_t* request = newRequest(IPP_OP_CUPS_GET_PRINTERS);
  addRequestedAttributes(request, {"printer-name", attribute});
  const Response response(cupsDoRequest(connection.http(), request, "/"));
  const ipp_status_t status = cupsLastError();
  // Not-found here means the server has no queue at all, so the list is empty.
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return {};  // no queue at all
  if (!response.get() || !succeeded(status))
    throwCallFailure(connection, QStringLiteral("Não foi possível consultar as impressoras: %1").arg(lastCupsError()));
  // One group of attributes per queue, as in findJob().
  QStringList found;
  QString name;
  bool matched = false;
  // A queue is listed only when its group had both a printer-name and a matching attribute.
  auto endOfGroup = [&] {
    if (matched && !name.isEmpty()) found << name;
    name.clear();
    matched = false;
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a; a = ippNextAttribute(response.get())) {
    const char* attributeName = ippGetName(a);
    if (!attributeName || ippGetGroupTag(a) != IPP_TAG_PRINTER)
      endOfGroup();
    else if (!std::strcmp(attributeName, "printer-name"))
      name = QString::fromUtf8(ippGetString(a, 0, nullptr));
    else if (!std::strcmp(attributeName, attribute))
      matched = matches(a);
  }
  // Closes the last queue's group, which has no separator after it.
  endOfGroup();
  return found;
}

}  // namespace

QStringList CupsJobs::rawQueues() const {
  // Exact match on the first value of printer-make-and-model.
  return queuesWhere(server(), m_timeoutMs, "printer-make-and-model", [](ipp_attribute_t* a) {
    return !std::strcmp(ippGetString(a, 0, nullptr), "Local Raw Printer");
  });
}

QStringList CupsJobs::unconfirmedQueues() const {
  // printer-state-reasons has several values, so every value is checked.
  return queuesWhere(server(), m_timeoutMs, "printer-state-reasons", [](ipp_attribute_t* a) {
    for (int i = 0; i < ippGetCount(a); ++i)
      if (!std::strcmp(ippGetString(a, i, nullptr), "impresso-unconfirmed-report")) return true;
    return false;
  });
}

// Unlike the other queries, any failure, including an unreachable server, returns an empty name
// instead of throwing.
QString CupsJobs::defaultPrinter() const {
  CupsConnection connection(server(), m_timeoutMs);
  ipp_t* request = newRequest(IPP_OP_CUPS_GET_DEFAULT);
  addRequestedAttributes(request, {"printer-name"});
  const Response response(cupsDoRequest(connection.http(), request, "/"));
  if (!response.get() || !succeeded(cupsLastError())) return {};
  return response.text("printer-name");
}

PrinterStatus CupsJobs::printerState(const QString& printer) const {
  CupsConnection connection(server(), m_timeoutMs);
  ipp_t* request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               printerUri(printer).constData());
  addRequestedAttributes(request, {"printer-state", "printer-state-reasons", "printer-state-message",
                                   "printer-is-accepting-jobs", "device-uri"});
  const Response response(cupsDoRequest(connection.http(), request, "/"));
  const ipp_status_t status = cupsLastError();
  PrinterStatus out;
  // A missing queue returns the default status: NotFound, not accepting jobs, empty fields.
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return out;
  if (!response.get() || !succeeded(status))
    throwCallFailure(connection, QStringLiteral("Não foi possível consultar a impressora \"%1\": %2").arg(printer, lastCupsError()));
  // Only idle and processing keep their meaning; stopped and any other value, including 0 for a
  // missing attribute, become Stopped.
  switch (response.integer("printer-state")) {
    case IPP_PSTATE_IDLE:
      out.state = PrinterState::Idle;
      break;
    case IPP_PSTATE_PROCESSING:
      out.state = PrinterState::Processing;
      break;
    // Any other value is no state a job could print in.
    default:
      out.state = PrinterState::Stopped;
      break;
  }
  // When printer-is-accepting-jobs is missing, the queue reads as not accepting jobs.
  out.acceptingJobs = response.boolean("printer-is-accepting-jobs");
  out.reasons = response.keywords("printer-state-reasons");
  out.message = response.text("printer-state-message");
  out.deviceUri = response.text("device-uri");
  return out;
}

bool CupsJobs::cancelJob(int jobId) const {
  CupsConnection connection(server(), m_timeoutMs);
  ipp_t* request = newRequest(IPP_OP_CANCEL_JOB);
  addJobUri(request, jobId);
  // The request is sent to the "/jobs/" resource, while the job itself is named by its job-uri.
  const Response response(cupsDoRequest(connection.http(), request, "/jobs/"));
  const ipp_status_t status = cupsLastError();
  if (succeeded(status)) return true;
  // Both statuses mean the server declined this particular job; any other failure status throws.
  if (status == IPP_STATUS_ERROR_NOT_FOUND || status == IPP_STATUS_ERROR_NOT_POSSIBLE) return false;
  throwCallFailure(connection, QStringLiteral("Não foi possível cancelar o trabalho %1: %2").arg(jobId).arg(lastCupsError()));
}

// Any cancelled job counts as a person's unless "aborted-by-system" is among its reasons.
// Cancelled with ["job-canceled-by-user"] gives true, Cancelled with ["aborted-by-system"] gives
// false, and any Aborted or Completed job gives false.
bool isPersonsCancel(JobState state, const QStringList& reasons) {
  return state == JobState::Cancelled && !reasons.contains(QLatin1String("aborted-by-system"));
}

// Unknown breaks out of the switch to the final return, and so would any value not listed.
QString jobStateName(JobState state) {
  switch (state) {
    case JobState::Pending:
      return QStringLiteral("Pending");
    case JobState::Held:
      return QStringLiteral("Held");
    case JobState::Processing:
      return QStringLiteral("Processing");
    case JobState::Stopped:
      return QStringLiteral("Stopped");
    case JobState::Cancelled:
      return QStringLiteral("Cancelled");
    case JobState::Aborted:
      return QStringLiteral("Aborted");
    case JobState::Completed:
      return QStringLiteral("Completed");
    case JobState::Unknown:
      break;
  }
  return QStringLiteral("Unknown");
}

}  // namespace impresso
