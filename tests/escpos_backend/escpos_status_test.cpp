// The status protocol's reading of printer answers and device URIs.
#include "escpos_backend/escpos_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escpos_backend/device_uri.h"

using namespace impresso::escpos;

namespace {

// One row per status reading: a std::nullopt byte stands for a request the printer did not answer,
// and `reasons` lists the scheduler reasons expected, in order.
struct ConditionCase {
  const char* name;
  StatusBytes bytes;
  std::vector<std::string> reasons;
  bool ready;
};

// Status bytes as printers send them: 0x12 is "nothing to report" in every one.
const ConditionCase kConditions[] = {
    {"all clear", {0x12, 0x12, 0x12, 0x12}, {}, true},
    {"paper end, both sensor bits", {0x1a, 0x32, 0x12, 0x72}, {"media-empty-error"}, false},
    {"paper end, one sensor bit", {0x12, 0x12, 0x12, 0x32}, {"media-empty-error"}, false},
    {"stopped for paper end, sensor not asked",
     {0x1a, 0x32, 0x12, std::nullopt},
     {"media-empty-error"},
     false},
    {"near end prints", {0x12, 0x12, 0x12, 0x1e}, {"media-low-report"}, true},
    {"near end and end: end only", {0x1a, 0x32, 0x12, 0x7e}, {"media-empty-error"}, false},
    {"cover open takes it offline", {0x1a, 0x16, 0x12, 0x12}, {"cover-open-report"}, false},
    {"offline, no cause", {0x1a, 0x12, 0x12, 0x12}, {"offline-report"}, false},
    {"cutter error", {0x1a, 0x52, 0x1a, 0x12}, {"other-error"}, false},
    {"auto-recoverable error alone", {0x12, 0x12, 0x52, 0x12}, {"other-error"}, false},
    {"only the printer byte answered", {0x12, std::nullopt, std::nullopt, std::nullopt}, {}, true},
};

TEST(EscPosStatus, ConditionsAndReasons) {
  for (const ConditionCase& c : kConditions) {
    SCOPED_TRACE(c.name);
    // Each row goes through interpret() and is checked twice: once for its reasons and once for
    // ready(). In the table, a near end stays ready, while every listed error or offline cause is
    // not.
    const PrinterCondition condition = interpret(c.bytes);
    EXPECT_EQ(printerReasons(condition), c.reasons);
    EXPECT_EQ(condition.ready(), c.ready);
  }
}

TEST(EscPosStatus, RequestsCarryTheJobDigits) {
  // Only the job number's last four digits reach the request: 123456 is sent as '3','4','5','6'
  // after the fixed leading bytes.
  const auto request = processIdRequest(123456);
  EXPECT_EQ(std::vector<std::uint8_t>(request.begin(), request.end()),
            (std::vector<std::uint8_t>{0x1d, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, '3', '4', '5', '6'}));
  const auto status = statusRequest(StatusKind::PaperSensor);
  EXPECT_EQ(std::vector<std::uint8_t>(status.begin(), status.end()),
            (std::vector<std::uint8_t>{0x10, 0x04, 4}));
}

// What the reader makes of a byte stream: "S<hex>" per status byte, "P<digits>" per answer.
std::string readAll(const std::vector<std::vector<std::uint8_t>>& pieces) {
  // A single reader takes every piece, so an answer that starts in one piece and ends in a later
  // one is still read as one event.
  ResponseReader reader;
  std::string out;
  for (const auto& piece : pieces)
    for (const auto& e : reader.feed(piece.data(), piece.size())) {
      // Events are joined by single spaces across all pieces, so a run with no events gives the
      // empty string.
      if (!out.empty()) out += ' ';
      if (e.kind == ResponseReader::Event::Kind::Status) {
        char hex[3];
        // The format "%02x" writes two lowercase hex digits plus the terminator, which is exactly
        // the three chars of `hex`; status 0x1a becomes "S1a".
        std::snprintf(hex, sizeof hex, "%02x", e.status);
        out += "S" + std::string(hex);
      } else {
        out += "P" + std::string(e.id.begin(), e.id.end());
      }
    }
  return out;
}

TEST(EscPosStatus, ReaderSplitsStatusBytesFromProcessIdAnswers) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> pieces;
    std::string events;
  };
  // In these cases an answer is 0x37 0x22, then four digits, then 0x00. Anything else either
  // breaks the answer, with the breaking byte read again as a possible status, or is dropped.
  const Case cases[] = {
      {"status then answer", {{0x12, 0x37, 0x22, '0', '0', '4', '2', 0x00}}, "S12 P0042"},
      // '2' (0x32) has a status byte's fixed bits: inside an answer it is a digit.
      {"digits that look like status", {{0x37, 0x22, '2', '2', '2', '2', 0x00}}, "P2222"},
      {"answer split across reads", {{0x37}, {0x22, '1', '2'}, {'3', '4'}, {0x00, 0x1a}}, "P1234 S1a"},
      {"noise dropped", {{0x00, 0xff, 0x81, 0x12}}, "S12"},
      {"cut short, next byte read again", {{0x37, 0x22, '1', 0x12}}, "S12"},
      {"five digits is no answer", {{0x37, 0x22, '1', '2', '3', '4', '5', 0x00}}, ""},
      {"header restarts", {{0x37, 0x37, 0x22, '9', '9', '9', '9', 0x00}}, "P9999"},
      {"non-digit in body, answer after", {{0x37, 0x22, 'a', 0x37, 0x22, '0', '0', '0', '1', 0x00}}, "P0001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAll(c.pieces), c.events);
  }
}

TEST(EscPosDeviceUri, NetworkAndDeviceForms) {
  std::string error;
  // With no port in the URI, the port defaults to 9100.
  auto net = parseDeviceUri("impresso-escpos://192.168.0.50", error);
  ASSERT_TRUE(net) << error;
  EXPECT_EQ(net->kind, DeviceUri::Kind::Network);
  EXPECT_EQ(net->host, "192.168.0.50");
  EXPECT_EQ(net->port, 9100);

  // Brackets around an IPv6 host are stripped. Query times are given in seconds and stored in
  // milliseconds: poll=0.5 gives 500 and confirm=2 gives 2000. A time that is not given, here
  // answer, keeps its DeviceTimes default.
  net = parseDeviceUri("impresso-escpos://[fe80::1]:9101/?poll=0.5&confirm=2", error);
  ASSERT_TRUE(net) << error;
  EXPECT_EQ(net->host, "fe80::1");
  EXPECT_EQ(net->port, 9101);
  EXPECT_EQ(net->times.pollMs, 500);
  EXPECT_EQ(net->times.confirmMs, 2000);
  EXPECT_EQ(net->times.answerMs, DeviceTimes{}.answerMs);

  const auto usb = parseDeviceUri("impresso-escpos:/dev/usb/lp0", error);
  ASSERT_TRUE(usb) << error;
  EXPECT_EQ(usb->kind, DeviceUri::Kind::DeviceFile);
  EXPECT_EQ(usb->path, "/dev/usb/lp0");
}

TEST(EscPosDeviceUri, RefusesWhatItCannotUseSafely) {
  // The list covers a foreign scheme, empty or out-of-range ports, stray path or characters in the
  // host, device paths outside /dev or climbing out with "..", and bad, unknown or empty query
  // values.
  for (const char* uri :
       {"socket://host:9100", "impresso-escpos://", "impresso-escpos://host:0",
        "impresso-escpos://host:65536", "impresso-escpos://host:91a", "impresso-escpos://host/path",
        "impresso-escpos://ho st", "impresso-escpos://host;rm", "impresso-escpos:/etc/passwd",
        "impresso-escpos:/dev/../etc/passwd", "impresso-escpos:/dev/usb/../../etc/shadow",
        "impresso-escpos:/dev/", "impresso-escpos:relative", "impresso-escpos://host?poll=0",
        "impresso-escpos://host?poll=nan", "impresso-escpos://host?speed=1",
        "impresso-escpos://host?poll=", "impresso-escpos://[::1", "impresso-escpos://-oProxyCommand"}) {
    std::string error;
    // A refusal must both return nothing and fill `error`, so the backend always has words to
    // report.
    EXPECT_FALSE(parseDeviceUri(uri, error)) << uri;
    EXPECT_FALSE(error.empty()) << uri;
  }
}

}  // namespace
