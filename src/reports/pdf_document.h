#pragma once
// Prepared pages as a PDF 1.4 written by the program itself, without Qt Gui: each page at its
// own size, text in the fonts fontconfig picks, embedded as CID fonts (Identity-H, only the
// glyphs shown) with a ToUnicode map so the text can be extracted. Positions and sizes as QPdfWriter gives
// them.
#include <QByteArray>
#include <QString>
#include <QVector>

#include "reports/report_layout.h"

namespace impresso {

// The document's bytes. Throws NeedsFontLayout (monospaced_layout.h) when a font cannot be
// embedded this way, Error when no font is found.
QByteArray pdfDocument(const QVector<PreparedPage>& pages, const QString& title);

}  // namespace impresso
