#pragma once
// The real-time status protocol of ESC/POS printers: DLE EOT n asks for one status byte, GS ( H
// asks the printer to answer once everything received before it is printed. Plain C++, so the
// CUPS backend, its tests and the fuzz target share it without Qt.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace impresso::escpos {

// DLE EOT n, n = 1 (printer), 2 (offline cause), 3 (error cause), 4 (roll paper sensor).
enum class StatusKind : std::uint8_t { Printer = 1, OfflineCause = 2, ErrorCause = 3, PaperSensor = 4 };
std::array<std::uint8_t, 3> statusRequest(StatusKind kind);

// GS ( H fn 48: the printer answers with the same four digits once it has printed everything
// before the request. `id` is reduced to four decimal digits.
std::array<std::uint8_t, 11> processIdRequest(unsigned id);
std::array<std::uint8_t, 4> processIdDigits(unsigned id);

// A status byte has bits 0, 1, 4 and 7 fixed at 0, 1, 1, 0; anything else is not an answer to
// DLE EOT (automatic status blocks, echoes, noise).
bool isStatusByte(std::uint8_t b);

// The four answers, each missing when the printer did not give it.
struct StatusBytes {
  std::optional<std::uint8_t> printer, offlineCause, errorCause, paperSensor;
  bool any() const { return printer || offlineCause || errorCause || paperSensor; }
};

// What the answers say, as a receipt printer's operator cares.
struct PrinterCondition {
  bool paperEnd = false;      // sensor says no paper, or printing stopped for paper end
  bool paperNearEnd = false;  // near-end sensor
  bool coverOpen = false;
  bool offline = false;  // offline with no cause above
  bool error = false;    // cutter, unrecoverable or auto-recoverable error
  // True when nothing keeps the printer from printing now.
  bool ready() const { return !paperEnd && !coverOpen && !offline && !error; }
};

PrinterCondition interpret(const StatusBytes& status);

// CUPS printer-state-reasons keywords for the condition, in a fixed order: "media-empty-error",
// "cover-open-report", "other-error", "offline-report", "media-low-report".
std::vector<std::string> printerReasons(const PrinterCondition& condition);

// Short Portuguese words for the condition ("sem papel", "tampa aberta", ...), for INFO lines.
std::string conditionText(const PrinterCondition& condition);

// Splits what the printer sends back into status bytes and process-ID answers (37 22 d1 d2 d3
// d4 00, four ASCII digits). Bytes that belong to neither are dropped; an answer that breaks off
// is dropped and the byte that broke it is read again on its own.
class ResponseReader {
 public:
  struct Event {
    enum class Kind { Status, ProcessId } kind;
    std::uint8_t status = 0;           // Kind::Status
    std::array<std::uint8_t, 4> id{};  // Kind::ProcessId
  };

  // Feeds bytes in the order they came; returns the complete events they finish.
  std::vector<Event> feed(const std::uint8_t* data, std::size_t size);

 private:
  enum class State { Idle, Header, Body } m_state = State::Idle;
  std::vector<std::uint8_t> m_body;
};

}  // namespace impresso::escpos
