#pragma once
// Reads an ESC/POS job back as a printer would: its commands in order, and the printed lines with
// their bold characters. Text bytes are read in code page 860 through the C library's iconv, not
// through the program's own table. Any byte the printer would take as an unknown command is
// reported, so a test sees a stray control byte.
#include <iconv.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <stdexcept>

namespace testsupport {

struct EscPosLine {
  QString text;
  QVector<bool> bold;  // one per character of text

  // The line with its bold stretches in "<b>"…"</b>", as the receipt composer writes them.
  QString marked() const {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (bold[i] && (i == 0 || !bold[i - 1])) out += QStringLiteral("<b>");
      out += text[i];
      if (bold[i] && (i + 1 == text.size() || !bold[i + 1])) out += QStringLiteral("</b>");
    }
    return out;
  }
};

struct EscPosJob {
  QStringList commands;  // e.g. "ESC @", "ESC t 3", "GS L 40", "ESC E 1", "ESC d 4", "GS V 1"
  QVector<EscPosLine> lines;
  QStringList problems;  // unknown commands, stray control bytes, text after the cut
  int leftMarginDots = -1;
  int codePage = -1;

  QStringList markedLines() const {
    QStringList out;
    for (const EscPosLine& l : lines) out << l.marked();
    return out;
  }
};

inline QString fromCodePage860(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  iconv_t cd = iconv_open("UTF-8", "CP860");
  if (cd == iconv_t(-1)) throw std::runtime_error("iconv has no CP860");
  QByteArray in = bytes;
  QByteArray out(bytes.size() * 4, '\0');
  char* inp = in.data();
  char* outp = out.data();
  size_t inLeft = size_t(in.size()), outLeft = size_t(out.size());
  const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (r == size_t(-1)) throw std::runtime_error("not code page 860");
  out.truncate(out.size() - qsizetype(outLeft));
  return QString::fromUtf8(out);
}

inline EscPosJob decodeEscPos(const QByteArray& bytes) {
  EscPosJob job;
  bool bold = false, cut = false;
  QByteArray text;
  QVector<bool> textBold;  // per byte; code page 860 has one character per byte
  auto flushLine = [&] {
    EscPosLine line{fromCodePage860(text), textBold};
    if (line.text.size() != line.bold.size()) throw std::runtime_error("a character of several bytes");
    job.lines.append(line);
    text.clear();
    textBold.clear();
  };
  auto byteAt = [&](qsizetype i) -> int {
    if (i >= bytes.size()) throw std::runtime_error("a command cut short at the end");
    return uchar(bytes[i]);
  };
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const uchar c = uchar(bytes[i]);
    if (c >= 0x20 && c != 0x7F) {
      if (cut) job.problems << QStringLiteral("text after the cut at %1").arg(i);
      text += char(c);
      textBold.append(bold);
      continue;
    }
    if (c == '\n') {
      flushLine();
      job.commands << QStringLiteral("LF");
      continue;
    }
    const int op = (c == 0x1B || c == 0x1D) ? byteAt(i + 1) : -1;
    if (c == 0x1B && op == '@') {
      job.commands << QStringLiteral("ESC @");
      bold = false;
      i += 1;
    } else if (c == 0x1B && op == 't') {
      job.codePage = byteAt(i + 2);
      job.commands << QStringLiteral("ESC t %1").arg(job.codePage);
      i += 2;
    } else if (c == 0x1B && op == 'E') {
      bold = byteAt(i + 2) & 1;
      job.commands << QStringLiteral("ESC E %1").arg(byteAt(i + 2));
      i += 2;
    } else if (c == 0x1B && op == 'd') {
      // Prints what the buffer holds, then feeds.
      if (!text.isEmpty()) flushLine();
      job.commands << QStringLiteral("ESC d %1").arg(byteAt(i + 2));
      i += 2;
    } else if (c == 0x1D && op == 'L') {
      job.leftMarginDots = byteAt(i + 2) + 256 * byteAt(i + 3);
      job.commands << QStringLiteral("GS L %1").arg(job.leftMarginDots);
      i += 3;
    } else if (c == 0x1D && op == 'V') {
      const int m = byteAt(i + 2);
      const bool withFeed = m == 65 || m == 66;
      job.commands << (withFeed ? QStringLiteral("GS V %1 %2").arg(m).arg(byteAt(i + 3))
                                : QStringLiteral("GS V %1").arg(m));
      cut = true;
      i += withFeed ? 3 : 2;
    } else {
      job.problems << QStringLiteral("byte 0x%1 at %2").arg(int(c), 2, 16, QLatin1Char('0')).arg(i);
    }
  }
  if (!text.isEmpty()) job.problems << QStringLiteral("a last line that is never printed");
  return job;
}

}  // namespace testsupport
