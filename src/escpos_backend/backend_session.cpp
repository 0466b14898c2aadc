#include "escpos_backend/backend_session.h"

#include <algorithm>
#include <chrono>

namespace impresso::escpos {

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

constexpr int kConnectTimeoutMs = 5000;

}  // namespace

BackendExit BackendSession::print(const std::vector<std::uint8_t>& data, int copies, unsigned jobId) {
  switch (waitUntilReady()) {
    case Readiness::Stopped:
      return kExitFailed;
    case Readiness::Silent:
      return sendUnconfirmed(data, copies);
    case Readiness::Ready:
      break;
  }
  m_messages.info("Imprimindo em " + m_link.name());
  std::string error;
  for (int i = 0; i < copies; ++i)
    if (!write(data.data(), data.size(), error)) return failedCopy(error);
  return confirm(jobId);
}

BackendSession::Readiness BackendSession::waitUntilReady() {
  for (;; pause(m_times.pollMs)) {
    if (stopRequested()) return Readiness::Stopped;
    std::string error;
    if (!m_link.isOpen() && !m_link.open(kConnectTimeoutMs, error)) {
      m_messages.setReasons({"offline-report"});
      m_messages.infoOnChange("A impressora não responde (" + error + "); pedido aguardando");
      continue;
    }
    const std::optional<StatusBytes> status = queryStatus();
    if (!status) {
      m_link.close();
      continue;
    }
    if (!status->any()) {
      if (!m_answeredOnce) return Readiness::Silent;
      // It answered before and stopped: switched off behind a print server, or hung.
      m_messages.setReasons({"offline-report"});
      m_messages.infoOnChange("A impressora em " + m_link.name() + " parou de responder; pedido aguardando");
      continue;
    }
    const PrinterCondition condition = interpret(*status);
    m_messages.setReasons(printerReasons(condition));
    if (condition.ready()) return Readiness::Ready;
    m_messages.infoOnChange("Impressora " + conditionText(condition) + "; pedido aguardando");
  }
}

BackendExit BackendSession::sendUnconfirmed(const std::vector<std::uint8_t>& data, int copies) {
  m_messages.setReasons({kUnconfirmedReason});
  m_messages.info("sem confirmação de papel: a impressora em " + m_link.name() +
                  " não responde ao pedido de estado; enviado sem confirmação");
  std::string error;
  for (int i = 0; i < copies; ++i)
    if (!write(data.data(), data.size(), error)) return failedCopy(error);
  return kExitOk;
}

BackendExit BackendSession::confirm(unsigned jobId) {
  m_waitedId = processIdDigits(jobId);
  m_waitingForId = true;
  m_confirmed = false;
  const auto request = processIdRequest(jobId);
  std::string error;
  if (!write(request.data(), request.size(), error)) return failedCopy(error);

  // The limit runs only while the printer says it is ready: a printer that holds the job for a
  // person (cover open) is waited for, as before the job.
  auto deadline = Clock::now() + std::chrono::milliseconds(m_times.confirmMs);
  for (;;) {
    if (stopRequested()) return kExitFailed;
    if (!readResponses(std::min(m_times.pollMs, msLeft(deadline)), nullptr))
      return failedCopy("a conexão com a impressora caiu antes de ela confirmar o pedido");
    if (m_confirmed) {
      m_messages.clearBlockingReasons();
      m_messages.info("Pedido impresso (confirmado pela impressora)");
      return kExitOk;
    }
    const std::optional<StatusBytes> status = queryStatus();
    if (!status) return failedCopy("a conexão com a impressora caiu antes de ela confirmar o pedido");
    if (m_confirmed) continue;
    if (!status->any()) {
      m_messages.setReasons({"offline-report"});
      m_messages.infoOnChange("A impressora parou de responder durante o pedido; aguardando");
      deadline = Clock::now() + std::chrono::milliseconds(m_times.confirmMs);
      continue;
    }
    const PrinterCondition condition = interpret(*status);
    m_messages.setReasons(printerReasons(condition));
    if (condition.paperEnd) return failedCopy("O papel acabou durante o pedido");
    if (!condition.ready()) {
      m_messages.infoOnChange("Impressora " + conditionText(condition) + " durante o pedido; aguardando");
      deadline = Clock::now() + std::chrono::milliseconds(m_times.confirmMs);
    } else if (msLeft(deadline) == 0) {
      // A printer without process-ID answers: ready without error after the limit is the best
      // word it can give.
      m_messages.clearBlockingReasons();
      m_messages.info("Pedido impresso (impressora pronta, sem resposta de fim de impressão)");
      return kExitOk;
    }
  }
}

BackendExit BackendSession::failedCopy(const std::string& why) {
  // A write or read cut short by the scheduler's stop is the stop, not a fault of the printer:
  // the copy is not reported failed, so it is not printed again on its own.
  if (stopRequested()) return kExitFailed;
  m_messages.addReason(kCopyFailedReason);
  m_messages.error(why + "; cancelado na impressora, para ser impresso de novo");
  return kExitCancel;
}

bool BackendSession::write(const std::uint8_t* data, std::size_t size, std::string& error) {
  // A printer printing takes data as fast as it prints; one that takes nothing for this long has
  // stopped.
  return m_link.writeAll(data, size, std::max(m_times.confirmMs, 10000), error);
}

bool BackendSession::readResponses(int timeoutMs, std::vector<std::uint8_t>* statusBytes) {
  std::vector<std::uint8_t> bytes;
  if (!m_link.readSome(bytes, timeoutMs)) return false;
  for (const ResponseReader::Event& e : m_reader.feed(bytes.data(), bytes.size())) {
    if (e.kind == ResponseReader::Event::Kind::ProcessId)
      m_confirmed = m_confirmed || (m_waitingForId && e.id == m_waitedId);
    else if (statusBytes)
      statusBytes->push_back(e.status);
  }
  return true;
}

BackendSession::Answer BackendSession::awaitStatusByte(std::uint8_t& byte, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::uint8_t> got;
  do {
    if (!readResponses(msLeft(deadline), &got)) return Answer::Broken;
    if (!got.empty()) {
      byte = got.front();
      return Answer::Byte;
    }
  } while (msLeft(deadline) > 0 && !stopRequested());
  return Answer::None;
}

std::optional<StatusBytes> BackendSession::queryStatus() {
  // Answers that came late to an earlier request would shift every answer after them.
  if (!readResponses(0, nullptr)) return std::nullopt;
  StatusBytes out;
  for (StatusKind kind :
       {StatusKind::Printer, StatusKind::OfflineCause, StatusKind::ErrorCause, StatusKind::PaperSensor}) {
    const auto request = statusRequest(kind);
    std::string error;
    if (!m_link.writeAll(request.data(), request.size(), m_times.answerMs, error)) return std::nullopt;
    std::uint8_t byte = 0;
    switch (awaitStatusByte(byte, m_times.answerMs)) {
      case Answer::Broken:
        return std::nullopt;
      case Answer::None:
        if (kind == StatusKind::Printer) return out;  // silent: asking further only costs time
        continue;
      case Answer::Byte:
        break;
    }
    m_answeredOnce = true;
    switch (kind) {
      case StatusKind::Printer:
        out.printer = byte;
        break;
      case StatusKind::OfflineCause:
        out.offlineCause = byte;
        break;
      case StatusKind::ErrorCause:
        out.errorCause = byte;
        break;
      case StatusKind::PaperSensor:
        out.paperSensor = byte;
        break;
    }
  }
  return out;
}

}  // namespace impresso::escpos
