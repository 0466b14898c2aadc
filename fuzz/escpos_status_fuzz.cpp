// Feeds arbitrary printer answers to the ESC/POS status reader, split at a point the input
// chooses, and the same bytes as a device URI. Besides crashes and sanitizer reports it checks
// that a split never changes what the reader finds, that every status byte it reports has the
// fixed bits, and that every process-ID answer is four digits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "escpos_backend/device_uri.h"
#include "escpos_backend/escpos_status.h"

using namespace impresso::escpos;

namespace {

std::string describe(const std::vector<ResponseReader::Event>& events) {
  std::string out;
  for (const auto& e : events) {
    if (e.kind == ResponseReader::Event::Kind::Status) {
      if (!isStatusByte(e.status)) std::abort();
      out += 'S';
      out += char(e.status);
    } else {
      for (std::uint8_t d : e.id)
        if (d < '0' || d > '9') std::abort();
      out += 'P';
      out.append(e.id.begin(), e.id.end());
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t split = data[0] % size;
  const std::uint8_t* bytes = data + 1;
  const std::size_t n = size - 1;

  ResponseReader whole;
  const std::string once = describe(whole.feed(bytes, n));
  ResponseReader pieces;
  std::string split1 = describe(pieces.feed(bytes, std::min(split, n)));
  split1 += describe(pieces.feed(bytes + std::min(split, n), n - std::min(split, n)));
  if (once != split1) std::abort();

  if (n >= 4) {
    StatusBytes status{bytes[0], bytes[1], bytes[2], bytes[3]};
    const PrinterCondition condition = interpret(status);
    // A printer with a reason that stops printing is never ready, and the other way round.
    bool blocking = false;
    for (const std::string& r : printerReasons(condition)) blocking = blocking || r != "media-low-report";
    if (blocking == condition.ready()) std::abort();
  }

  std::string error;
  const auto uri = parseDeviceUri(std::string(reinterpret_cast<const char*>(bytes), n), error);
  // A device file stays under /dev/: no ".." step leads out of it.
  if (uri && uri->kind == DeviceUri::Kind::DeviceFile &&
      (uri->path.rfind("/dev/", 0) != 0 || (uri->path + "/").find("/../") != std::string::npos))
    std::abort();
  if (!uri && error.empty()) std::abort();
  return 0;
}
