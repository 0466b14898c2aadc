// Feeds arbitrary bytes to the report template reader. Besides crashes and sanitizer reports it
// checks that the only failure is impresso::Error and that a failed load leaves an empty report.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/error.h"
#include "reports/report.h"

using namespace impresso;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
  Report report;
  try {
    report.loadFromXml(xml, QStringLiteral("fuzz.fr3"));
  } catch (const Error&) {
    if (!report.pages().empty() || !report.title().isEmpty()) {
      std::fputs("a failed load left a half-read template behind\n", stderr);
      std::abort();
    }
  }
  return 0;
}
