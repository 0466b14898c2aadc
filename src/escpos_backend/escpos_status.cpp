/*
 * Builds the ESC/POS request bytes, turns the four status answers into a PrinterCondition with its
 * reason keywords and text, and splits the printer's replies with ResponseReader, a byte-by-byte
 * state machine whose state carries over between feed calls so an answer split across two reads is
 * still joined.
 */
#include "escpos_backend/escpos_status.h"

namespace impresso::escpos {

namespace {

constexpr std::uint8_t DLE = 0x10, EOT = 0x04, GS = 0x1d;
constexpr std::uint8_t kProcessIdHeader1 = 0x37, kProcessIdHeader2 = 0x22;

// A status byte that never came reads as all bits clear, so a missing answer sets no condition.
bool bit(const std::optional<std::uint8_t>& b, int n) { return b && (*b >> n & 1); }

}  // namespace

std::array<std::uint8_t, 3> statusRequest(StatusKind kind) { return {DLE, EOT, std::uint8_t(kind)}; }

std::array<std::uint8_t, 4> processIdDigits(unsigned id) {
  // Keeps the low four decimal digits, zero-padded: 123456 gives "3456" and 42 gives "0042"; the
  // same digits go into the request and are compared with the answer.
  id %= 10000;
  return {std::uint8_t('0' + id / 1000), std::uint8_t('0' + id / 100 % 10), std::uint8_t('0' + id / 10 % 10),
          std::uint8_t('0' + id % 10)};
}

std::array<std::uint8_t, 11> processIdRequest(unsigned id) {
  const auto d = processIdDigits(id);
  return {GS, '(', 'H', 0x06, 0x00, 0x30, 0x30, d[0], d[1], d[2], d[3]};
}

bool isStatusByte(std::uint8_t b) { return (b & 0x93) == 0x12; }

PrinterCondition interpret(const StatusBytes& s) {
  PrinterCondition c;
  // Sensor bits come in pairs (one per sensor position); either set means the state.
  c.paperEnd = bit(s.paperSensor, 5) || bit(s.paperSensor, 6) || bit(s.offlineCause, 5);
  c.paperNearEnd = bit(s.paperSensor, 2) || bit(s.paperSensor, 3);
  c.coverOpen = bit(s.offlineCause, 2);
  c.error = bit(s.offlineCause, 6) || bit(s.errorCause, 3) || bit(s.errorCause, 5) || bit(s.errorCause, 6);
  // Paper end and an open cover take the printer offline too; say the cause, not the effect.
  c.offline = bit(s.printer, 3) && !c.paperEnd && !c.coverOpen && !c.error;
  return c;
}

std::vector<std::string> printerReasons(const PrinterCondition& c) {
  std::vector<std::string> out;
  if (c.paperEnd) out.emplace_back("media-empty-error");
  if (c.coverOpen) out.emplace_back("cover-open-report");
  if (c.error) out.emplace_back("other-error");
  if (c.offline) out.emplace_back("offline-report");
  if (c.paperNearEnd && !c.paperEnd) out.emplace_back("media-low-report");
  return out;
}

std::string conditionText(const PrinterCondition& c) {
  std::string out;
  // Parts are joined by ", ": paper end with an open cover gives "sem papel, tampa aberta".
  auto add = [&](const char* text) { out += (out.empty() ? "" : ", ") + std::string(text); };
  if (c.paperEnd) add("sem papel");
  if (c.coverOpen) add("tampa aberta");
  if (c.error) add("erro na impressora");
  if (c.offline) add("offline");
  if (c.paperNearEnd && !c.paperEnd) add("pouco papel");
  return out.empty() ? "pronta" : out;
}

std::vector<ResponseReader::Event> ResponseReader::feed(const std::uint8_t* data, std::size_t size) {
  std::vector<Event> events;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    switch (m_state) {
      case State::Idle:
        if (b == kProcessIdHeader1)
          m_state = State::Header;
        else if (isStatusByte(b))
          events.push_back({Event::Kind::Status, b, {}});
        break;
      case State::Header:
        if (b == kProcessIdHeader2) {
          m_state = State::Body;
          m_body.clear();
        } else {
          m_state = State::Idle;
          // i is unsigned: stepping back from 0 wraps, and the loop's ++i brings it back to 0, so
          // the first byte of a buffer can be reread too.
          --i;  // read this byte again on its own
        }
        break;
      case State::Body:
        // The answer counts only when a 0x00 follows exactly four ASCII digits; fewer digits or a
        // fifth one drop it.
        if (m_body.size() < 4 && b >= '0' && b <= '9') {
          m_body.push_back(b);
        } else {
          if (m_body.size() == 4 && b == 0x00)
            events.push_back({Event::Kind::ProcessId, 0, {m_body[0], m_body[1], m_body[2], m_body[3]}});
          else
            --i;  // not an answer after all: read this byte again on its own
          m_state = State::Idle;
        }
        break;
    }
  }
  return events;
}

}  // namespace impresso::escpos
