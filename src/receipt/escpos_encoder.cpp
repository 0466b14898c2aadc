#include "receipt/escpos_encoder.h"

#include <algorithm>

#include "common/bold_markup.h"
#include "receipt/escpos_code_page.h"

namespace impresso {
namespace {

using namespace escpos;

constexpr int kMaxMarginDots = 0xFFFF;  // GS L takes two bytes

void appendBold(QByteArray& out, bool on) {
  out += kEsc;
  out += 'E';
  out += char(on ? 1 : 0);
}

void appendLeftMargin(QByteArray& out, int leftMarginMm) {
  const int dots = std::clamp(qint64(leftMarginMm) * kDotsPerMm, qint64(0), qint64(kMaxMarginDots));
  out += kGs;
  out += 'L';
  out += char(dots & 0xFF);
  out += char(dots >> 8);
}

// A stretch of text of one weight: its lines in the code page, each line break (CR LF, LF or CR)
// as one line feed. Each line is composed first, so that a letter and its accent typed apart
// still make one character of the code page.
void appendLines(QByteArray& out, QStringView text) {
  qsizetype from = 0;
  auto appendLine = [&](qsizetype end) {
    if (end > from)
      appendCodePage860(text.mid(from, end - from).toString().normalized(QString::NormalizationForm_C), out);
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    appendLine(i);
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    out += kLineFeed;
    from = i + 1;
  }
  appendLine(text.size());
}

}  // namespace

QByteArray encodeEscPos(const QString& receipt, int leftMarginMm) {
  const MarkedText marked = parseBoldMarkup(asteriskToBold(receipt));
  const QString& plain = marked.plain;

  QByteArray out;
  out.reserve(plain.size() + marked.bold.size() * 6 + 32);
  out += kEsc;
  out += '@';
  out += kEsc;
  out += 't';
  out += kCodePage860;
  appendLeftMargin(out, leftMarginMm);

  qsizetype done = 0;
  for (const auto& [start, length] : marked.bold) {
    appendLines(out, QStringView(plain).mid(done, start - done));
    appendBold(out, true);
    appendLines(out, QStringView(plain).mid(start, length));
    appendBold(out, false);
    done = start + length;
  }
  appendLines(out, QStringView(plain).mid(done));
  // A text without a final line break still prints its last line.
  if (!plain.isEmpty() && !plain.endsWith(u'\n') && !plain.endsWith(u'\r')) out += kLineFeed;

  out += kEsc;
  out += 'd';
  out += char(kFeedLinesBeforeCut);
  out += kGs;
  out += 'V';
  out += kPartialCut;
  return out;
}

}  // namespace impresso
