/*
 * Parses an order file's JSON text into a RecordedOrderRow and a CategoryTable using rapidjson's
 * event reader, and reports every problem as a Portuguese Error. fromJson strips a byte order mark
 * and runs the iterative reader with numbers kept as their written text. It feeds the events to
 * RowHandler, which tracks the nesting depth and the current top-level key. Scalars under the root
 * object become cells, and an object or array under order_data or delivery_address is cut out of
 * the input as its raw bytes, using the stream position at its brackets. The two category objects
 * fill the table, and a handler error is thrown in preference to the reader's own error, which is
 * turned into a line and a column.
 */
#include "orders/order_file.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <QSet>
#include <QStringList>
#include <optional>

#include "common/error.h"
#include "orders/order_statements.h"

namespace impresso {
namespace {

const QString kCategories = QStringLiteral("categories");
const QString kAdditionalCategories = QStringLiteral("additional_categories");

// The only columns whose value may be a whole JSON document (object or array) instead of a scalar.
bool isDocumentColumn(const QString& column) {
  return column == QLatin1String("order_data") || column == QLatin1String("delivery_address");
}

// Maps the reader's error codes to the text shown after the line and column; any code not named
// here falls back to the generic message.
QString parseErrorText(rapidjson::ParseErrorCode code) {
  using namespace rapidjson;
  switch (code) {
    case kParseErrorDocumentEmpty:
      return QStringLiteral("o arquivo está vazio");
    case kParseErrorDocumentRootNotSingular:
      return QStringLiteral("há texto depois do objeto");
    case kParseErrorValueInvalid:
      return QStringLiteral("valor inválido");
    case kParseErrorObjectMissName:
      return QStringLiteral("falta o nome de um campo");
    case kParseErrorObjectMissColon:
      return QStringLiteral("falta \":\" depois do nome de um campo");
    case kParseErrorObjectMissCommaOrCurlyBracket:
      return QStringLiteral("falta \",\" ou \"}\"");
    case kParseErrorArrayMissCommaOrSquareBracket:
      return QStringLiteral("falta \",\" ou \"]\"");
    case kParseErrorStringUnicodeEscapeInvalidHex:
    case kParseErrorStringUnicodeSurrogateInvalid:
    case kParseErrorStringEscapeInvalid:
      return QStringLiteral("caractere de controle ou sequência de escape inválida num texto");
    case kParseErrorStringMissQuotationMark:
      return QStringLiteral("texto sem as aspas finais");
    case kParseErrorStringInvalidEncoding:
      return QStringLiteral("texto que não é UTF-8 válido");
    case kParseErrorNumberTooBig:
    case kParseErrorNumberMissFraction:
    case kParseErrorNumberMissExponent:
      return QStringLiteral("número inválido ou grande demais");
    default:
      return QStringLiteral("JSON inválido");
  }
}

// Reads the file's events: top-level scalars become cells, the two documents are taken as their
// source text (numbers included as written), the category objects fill the table.
class RowHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RowHandler> {
 public:
  RowHandler(OrderFile& file, const QByteArray& json, const rapidjson::MemoryStream& stream)
      : m_file(file), m_json(json), m_stream(stream) {}

  const QString& error() const { return m_error; }

  bool Null() { return scalar(std::nullopt); }
  // Booleans are stored as the cell text "1" or "0".
  bool Bool(bool b) { return scalar(QByteArray(b ? "1" : "0")); }
  // With kParseNumbersAsStringsFlag a number arrives here as written, so "12.50" is stored as
  // "12.50" and never passes through a double.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return scalar(QByteArray(s, n)); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return scalar(QByteArray(s, n)); }
  // Inside a captured document keys are skipped, since the capture takes the raw bytes anyway.
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (m_capturing) return true;
    const QString key = QString::fromUtf8(s, n);
    if (m_depth == 1) return topKey(key);
    m_categoryId = key;  // depth 2, inside a category object
    return true;
  }
  bool StartObject() { return open(true); }
  bool StartArray() { return open(false); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }

 private:
  // Returning false stops the reader; fromJson then throws this message instead of the reader's
  // own error code.
  bool fail(const QString& message) {
    m_error = message;
    return false;
  }

  // Duplicate and unknown checks use the lower-cased key, so "ID" after "id" is a repeat; messages
  // quote the key as written, cut to 60 characters.
  bool topKey(const QString& key) {
    const QString lower = key.toLower();
    if (m_seen.contains(lower))
      return fail(QStringLiteral("a coluna \"%1\" aparece mais de uma vez").arg(key.left(60)));
    m_seen.insert(lower);
    if (lower != kCategories && lower != kAdditionalCategories && !m_file.row.hasColumn(lower))
      return fail(QStringLiteral("coluna desconhecida \"%1\"; as colunas são: %2, %3 e %4")
                      .arg(key.left(60), sql::ordersStatementColumns().join(QStringLiteral(", ")),
                           kCategories, kAdditionalCategories));
    m_key = lower;
    return true;
  }

  bool isCategoryKey() const { return m_key == kCategories || m_key == kAdditionalCategories; }

  // nullopt stands for JSON null. At depth 0 a scalar is the whole document, which is not the
  // required object.
  bool scalar(std::optional<QByteArray> value) {
    if (m_capturing) return true;
    if (m_depth == 0) return fail(QStringLiteral("o arquivo deve conter um objeto JSON (coluna → valor)"));
    if (m_depth == 1) {
      if (isCategoryKey()) {
        // A category key accepts only an object or null; a text or number there is refused.
        if (value) return fail(QStringLiteral("\"%1\" deve ser um objeto (id → nome)").arg(m_key));
        return true;  // null: no names
      }
      // At depth 1 topKey has already set m_key for this value, so the cell it names exists; a
      // null value stores NULL.
      m_file.row.set(m_key, std::move(value));
      return true;
    }
    // A category name; a NULL name reads as "", as from the database.
    const QString name = value ? QString::fromUtf8(*value) : QString();
    if (m_key == kCategories)
      m_file.categories.addCategory(m_categoryId, name);
    else
      m_file.categories.addAdditionalCategory(m_categoryId, name);
    return true;
  }

  // Capturing is tested first so that brackets nested inside a document only move the depth. At
  // depth 2 (inside a category object) any object or array fails, because a category name must be
  // a scalar.
  bool open(bool object) {
    if (m_capturing) {
      ++m_depth;
      return true;
    }
    if (m_depth == 0) {
      if (!object) return fail(QStringLiteral("o arquivo deve conter um objeto JSON (coluna → valor)"));
      ++m_depth;
      return true;
    }
    if (m_depth == 1 && isDocumentColumn(m_key)) {
      // In iterative parsing the stream stands on the opening bracket here.
      m_captureStart = m_stream.Tell();
      m_capturing = true;
      ++m_depth;
      return true;
    }
    if (m_depth == 1 && isCategoryKey() && object) {
      ++m_depth;
      return true;
    }
    if (m_depth == 1 && isCategoryKey())
      return fail(QStringLiteral("\"%1\" deve ser um objeto (id → nome)").arg(m_key));
    if (m_depth == 1)
      return fail(QStringLiteral("a coluna \"%1\" deve ser texto, número, booleano ou null").arg(m_key));
    return fail(QStringLiteral("o nome da categoria \"%1\" em \"%2\" deve ser texto")
                    .arg(m_categoryId.left(60), m_key));
  }

  // When a capture returns to depth 1, its document has just ended and the bytes between the
  // brackets become the cell.
  bool close() {
    --m_depth;
    if (m_capturing && m_depth == 1) {
      // ...and on the closing one here.
      const qsizetype end = static_cast<qsizetype>(m_stream.Tell()) + 1;
      QByteArray text =
          m_json.mid(static_cast<qsizetype>(m_captureStart), end - static_cast<qsizetype>(m_captureStart));
      // The platform stores the address between double quotes, which the reader drops.
      if (m_key == QLatin1String("delivery_address")) text = '"' + text + '"';
      m_file.row.set(m_key, std::move(text));
      m_capturing = false;
    }
    return true;
  }

  // References only: the file, the text and the stream all belong to fromJson and must outlive the
  // handler.
  OrderFile& m_file;
  const QByteArray& m_json;
  const rapidjson::MemoryStream& m_stream;
  QString m_error;
  // Lower-cased top-level keys already read, for the duplicate check.
  QSet<QString> m_seen;
  QString m_key;
  QString m_categoryId;
  // Open brackets: 1 inside the root object, 2 inside a category object or a captured document,
  // more only while capturing.
  int m_depth = 0;
  bool m_capturing = false;
  std::size_t m_captureStart = 0;
};

}  // namespace

// The handler writes straight into file, so the result exists only if no error is thrown.
OrderFile OrderFile::fromJson(const QByteArray& json) {
  OrderFile file;
  // A byte order mark is not part of the JSON text.
  const QByteArray text = json.startsWith("\xEF\xBB\xBF") ? json.mid(3) : json;
  rapidjson::MemoryStream stream(text.constData(), static_cast<std::size_t>(text.size()));
  RowHandler handler(file, text, stream);
  rapidjson::Reader reader;
  // Iterative: a deeply nested document cannot exhaust the stack.
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                              rapidjson::kParseValidateEncodingFlag;
  // A handler failure also makes the reader report an error, which is why the handler's message is
  // checked first below.
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
  if (!handler.error().isEmpty()) throw Error(handler.error());
  if (result.IsError()) {
    const qsizetype offset = static_cast<qsizetype>(result.Offset());
    const QByteArray before = text.left(offset);
    const qsizetype line = before.count('\n') + 1;
    const qsizetype column = offset - (before.lastIndexOf('\n') + 1) + 1;
    throw Error(QStringLiteral("JSON inválido na linha %1, coluna %2: %3")
                    .arg(line)
                    .arg(column)
                    .arg(parseErrorText(result.Code())));
  }
  // The file's text ends at the first NUL byte for the reader; what follows is not JSON.
  if (static_cast<qsizetype>(stream.Tell()) < text.size() && text.indexOf('\0') >= 0)
    throw Error(QStringLiteral("JSON inválido: o arquivo contém um byte nulo"));
  // Columns absent from the file stay NULL, as RecordedOrderRow starts them.
  return file;
}

}  // namespace impresso
