#pragma once
// A receipt as the bytes of an ESC/POS job, for thermal printers on a raw queue (no driver).
#include <QByteArray>
#include <QString>

namespace impresso {

// The commands the job uses.
namespace escpos {
inline constexpr char kEsc = 0x1B;
inline constexpr char kGs = 0x1D;
inline constexpr char kLineFeed = 0x0A;
inline constexpr char kCodePage860 = 3;        // ESC t n: Portuguese
inline constexpr int kDotsPerMm = 8;           // 203 dpi heads
inline constexpr int kFeedLinesBeforeCut = 4;  // clears the last line past the cutter
inline constexpr char kPartialCut = 1;         // GS V m
}  // namespace escpos

// The receipt text (lines ended by CR LF, LF or CR, with "<b>"/"</b>" and asterisk markup, the same
// text the report gets) as one ESC/POS job: ESC @ (initialise), ESC t 3 (code page 860), GS L
// (left margin, leftMarginMm at 8 dots per mm, 0 for a negative margin), the lines as they stand
// (the composer fits them: 41 columns on 80 mm, 31 on 58 mm), bold runs as ESC E 1 / ESC E 0,
// then ESC d (feed) and GS V (partial cut). The text's own characters pass through
// appendCodePage860: none of them can become a command. Linear in the text's length.
QByteArray encodeEscPos(const QString& receipt, int leftMarginMm);

}  // namespace impresso
