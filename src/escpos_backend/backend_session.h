#pragma once
// One job through the impresso-escpos backend: wait until the printer can print, send the job,
// and report success only once the printer says the receipt is out.
//
// Exit codes, as the scheduler reads them:
//   0 (CUPS_BACKEND_OK)      the printer confirmed the job, or never answers status requests
//                            and took all of it (the impresso-unconfirmed-report reason says so)
//   5 (CUPS_BACKEND_CANCEL)  the copy failed at the device after data went out (paper ran out,
//                            the link broke): the job ends "canceled" whatever the queue's error
//                            policy. Its job-printer-state-reasons hold
//                            "impresso-copy-failed-report" (and "media-empty-error" when paper was
//                            the cause), and its job-state-reasons lack the scheduler's
//                            "job-canceled-by-user"/"-by-operator" of a person's cancel: the
//                            program reads it as a failed copy and prints the whole copy again.
//   1 (CUPS_BACKEND_FAILED)  the scheduler stopped the job (SIGTERM; ended within kStopCheckMs,
//                            also in the middle of a write) or the job could not be read
//   4 (CUPS_BACKEND_STOP)    the queue's device URI is not usable
// A printer that is not ready (no paper, cover open, offline, unreachable) holds the job inside
// the backend, with the reason set, until it is; nothing of the job is sent before.
#include <csignal>
#include <cstdint>
#include <optional>
#include <vector>

#include "escpos_backend/device_uri.h"
#include "escpos_backend/escpos_status.h"
#include "escpos_backend/printer_link.h"
#include "escpos_backend/scheduler_messages.h"
#include "escpos_backend/stop_request.h"

namespace impresso::escpos {

enum BackendExit : int { kExitOk = 0, kExitFailed = 1, kExitStop = 4, kExitCancel = 5 };

class BackendSession {
 public:
  BackendSession(PrinterLink& link, const DeviceTimes& times, SchedulerMessages& messages)
      : m_link(link), m_times(times), m_messages(messages) {}

  // Prints `copies` times the job `data` (the scheduler's job id names the confirmation).
  BackendExit print(const std::vector<std::uint8_t>& data, int copies, unsigned jobId);

 private:
  enum class Readiness { Ready, Silent, Stopped };
  enum class Answer { Byte, None, Broken };

  Readiness waitUntilReady();
  BackendExit confirm(unsigned jobId);
  BackendExit sendUnconfirmed(const std::vector<std::uint8_t>& data, int copies);
  BackendExit failedCopy(const std::string& why);

  // The four status bytes; nothing when the link broke. An empty answer: the printer is silent.
  std::optional<StatusBytes> queryStatus();
  Answer awaitStatusByte(std::uint8_t& byte, int timeoutMs);
  // Reads what is there within `timeoutMs`; false when the link broke.
  bool readResponses(int timeoutMs, std::vector<std::uint8_t>* statusBytes);
  bool write(const std::uint8_t* data, std::size_t size, std::string& error);

  PrinterLink& m_link;
  DeviceTimes m_times;
  SchedulerMessages& m_messages;
  ResponseReader m_reader;
  std::array<std::uint8_t, 4> m_waitedId{};
  bool m_waitingForId = false;
  bool m_confirmed = false;
  bool m_answeredOnce = false;
};

}  // namespace impresso::escpos
