#pragma once
// Number formats of the receipt: money (",0.00"), quantities (general format) and reading a
// number typed with the regional decimal separator.
#include <QString>
#include <optional>

namespace impresso {

// The pattern ",0.00": at least one integer digit, thousands grouping, exactly two decimals.
// Rounding works on the value's shortest decimal text (the text a DECIMAL(12,2) column or a JSON
// number was written with, e.g. 2.675 and not 2.67499999...), half a cent away from zero:
// 2.675 -> 2,68, -0.125 -> -0,13. A value that rounds to zero has no minus sign.
// Not-a-number and infinities give "NAN", "INF" and "-INF".
QString formatMoney(double value, const QString& decimalSeparator, const QString& thousandsSeparator);

// General number format: up to 15 significant digits, no trailing zeros, no grouping
// (2 -> "2", 1.5 -> "1,5" with a comma separator).
QString formatGeneral(double value, const QString& decimalSeparator);

// Reads a decimal number written with the given decimal separator: blanks around it, an optional
// sign, digits with at most one separator, an optional exponent. Anything else, or a value out of
// the double range, is no number.
std::optional<double> textToNumber(const QString& text, const QString& decimalSeparator);

}  // namespace impresso
