/*
 * Formats and parses numbers through ASCII digit strings, not floating-point arithmetic.
 * formatMoney rounds on the shortest decimal text that std::to_chars gives and groups the digits
 * itself. textToNumber rewrites localized text into the C syntax that std::from_chars reads.
 * Special values and the sign are settled before the digit work.
 */
#include "common/money.h"

#include <charconv>
#include <cmath>
#include <string>

namespace impresso {

namespace {

// Adds one unit in the last place of a string of decimal digits.
void incrementDigits(std::string& digits) {
  // Carries from the right: "1299" becomes "1300"; an all-nines string gains a leading digit, so
  // "999" becomes "1000".
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

QString formatMoney(double value, const QString& decimalSeparator, const QString& thousandsSeparator) {
  if (std::isnan(value)) return QStringLiteral("NAN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");

  // Shortest fixed text that reads back as the same double: the digits the value was written with.
  char buf[1100];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string text(buf, res.ptr);

  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.erase(text.begin());
  }
  const auto point = text.find('.');
  std::string intPart = point == std::string::npos ? text : text.substr(0, point);
  std::string fracPart = point == std::string::npos ? std::string() : text.substr(point + 1);
  // Padding with three zeros means fracPart[2] exists even for an integral value such as 5.
  fracPart.append(3, '0');

  // Cents as one digit string, rounded on the third decimal: half away from zero.
  std::string cents = intPart + fracPart.substr(0, 2);
  if (fracPart[2] >= '5') incrementDigits(cents);
  intPart = cents.substr(0, cents.size() - 2);
  const std::string decimals = cents.substr(cents.size() - 2);
  const auto firstDigit = intPart.find_first_not_of('0');
  intPart = firstDigit == std::string::npos ? std::string("0") : intPart.substr(firstDigit);
  // Example: -0.001 rounds to cents "000", so the sign is dropped and it prints 0,00 rather than
  // -0,00.
  if (intPart == "0" && decimals == "00") negative = false;

  QString out;
  if (negative) out += QLatin1Char('-');
  const qsizetype len = static_cast<qsizetype>(intPart.size());
  for (qsizetype i = 0; i < len; ++i) {
    // A separator goes before each digit that starts a group of three counted from the right:
    // "1234567" gives 1.234.567 with '.' as the separator.
    if (i > 0 && (len - i) % 3 == 0) out += thousandsSeparator;
    out += QLatin1Char(intPart[static_cast<size_t>(i)]);
  }
  out += decimalSeparator;
  out += QLatin1StringView(decimals.data(), static_cast<qsizetype>(decimals.size()));
  return out;
}

QString formatGeneral(double value, const QString& decimalSeparator) {
  // -0.0 compares equal to zero, so assigning 0 turns it into +0 and the text reads "0".
  if (value == 0) value = 0;  // no "-0"
  QString text = QString::number(value, 'g', 15);
  text.replace(QLatin1Char('.'), decimalSeparator);
  return text;
}

std::optional<double> textToNumber(const QString& text, const QString& decimalSeparator) {
  QString s = text;
  while (!s.isEmpty() && s.front() == QLatin1Char(' ')) s.remove(0, 1);
  while (!s.isEmpty() && s.back() == QLatin1Char(' ')) s.chop(1);

  // Rewrite into the C form that from_chars reads, checking the syntax on the way.
  std::string c;
  qsizetype i = 0;
  const qsizetype n = s.size();
  if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
    if (s[i] == QLatin1Char('-')) c += '-';
    ++i;
  }
  int digits = 0;
  bool point = false;
  while (i < n) {
    const QChar ch = s[i];
    if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) {
      c += static_cast<char>(ch.unicode());
      ++digits;
      ++i;
    } else if (!point && !decimalSeparator.isEmpty() && QStringView(s).sliced(i).startsWith(decimalSeparator)) {
      c += '.';
      point = true;
      i += decimalSeparator.size();
    } else {
      break;
    }
  }
  // A sign or separator alone, such as "-" or ",", has no digits and is no number.
  if (digits == 0) return std::nullopt;
  if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
    c += 'e';
    ++i;
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) c += static_cast<char>(s[i++].unicode());
    int expDigits = 0;
    while (i < n && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9')) {
      c += static_cast<char>(s[i++].unicode());
      ++expDigits;
    }
    if (expDigits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;

  double value = 0;
  const auto res = std::from_chars(c.data(), c.data() + c.size(), value);
  // An exponent beyond the double range, such as "1e400", fails here and gives no value.
  if (res.ec != std::errc() || res.ptr != c.data() + c.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace impresso
