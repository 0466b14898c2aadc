// Feeds arbitrary bytes to the registry store's reader. Besides crashes and sanitizer reports it
// checks that a rewrite changes nothing: the store written back reads as the same keys and
// values (in particular no kept damaged line turns into a value), and writing it again gives the
// same bytes.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/registry_document.h"

using namespace impresso;
using namespace impresso::registry;

namespace {

// Every key with its live values, in order, as one text.
QString dump(const Document& doc) {
  QStringList parts;
  for (const Section& s : doc.sections()) {
    parts << QStringLiteral("[") + s.path + QStringLiteral("]");
    for (const Entry& e : s.entries)
      if (!e.inert)
        parts << e.name + QChar(1) + QString::number(quint32(e.value.type)) + QChar(1) +
                     QString::fromLatin1(e.value.data.toHex());
  }
  return parts.join(u'\n');
}

[[noreturn]] void fail(const char* what, const QByteArray& a, const QByteArray& b) {
  std::fprintf(stderr, "%s\nfirst:\n%s\nsecond:\n%s\n", what, a.constData(), b.constData());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const Document read = Document::parse(bytes);
  const QByteArray written = read.serialize();
  const Document reread = Document::parse(written);
  const QString before = dump(read);
  const QString after = dump(reread);
  if (before != after) fail("a rewrite changed the keys or values", before.toUtf8(), after.toUtf8());
  const QByteArray rewritten = reread.serialize();
  if (rewritten != written) fail("a second rewrite changed the store", written, rewritten);
  return 0;
}
