#include "printing/printer_discovery.h"

#include <cups/cups.h>

#include <QSet>
#include <QUrl>
#include <memory>

#include "common/error.h"
#include "escpos_backend/device_uri.h"
#include "printing/cups_connection.h"
#include "printing/escpos_queue.h"

namespace impresso {

namespace {

constexpr int kDefaultPort = 9100;
// How long the scheduler may take beyond the search itself before the answer counts as lost.
constexpr int kAnswerMarginMs = 5000;

bool isKnown(const QString& text) { return !text.trimmed().isEmpty() && text != u"Unknown"; }

// Letters without accents, digits, '_', '-' and '.', the rest as '_': a name CUPS takes.
QString queueNamePart(const QString& text) {
  QString out;
  for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
    if (c.isMark()) continue;
    const bool plain = c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-' || c == u'.');
    if (plain)
      out += c;
    else if (!out.endsWith(u'_'))
      out += u'_';
  }
  while (out.startsWith(u'_') || out.startsWith(u'-') || out.startsWith(u'.')) out.remove(0, 1);
  while (out.endsWith(u'_')) out.chop(1);
  return out.left(60);
}

// "HOST" or "HOST:PORT" from a socket:// URI (port 9100 left out), empty when it has no host.
QString socketAddress(const QString& uri) {
  const QUrl url(uri);
  if (!url.isValid() || url.host().isEmpty()) return {};
  const QString host = url.host().contains(u':') ? u'[' + url.host() + u']' : url.host();
  const int port = url.port(kDefaultPort);
  return port == kDefaultPort ? host : QStringLiteral("%1:%2").arg(host).arg(port);
}

// Answers every password request with none: a search never waits on a terminal.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

std::optional<FoundPrinter> foundPrinter(const QString& deviceClass, const QString& deviceUri,
                                         const QString& deviceInfo, const QString& makeAndModel) {
  if (deviceClass != u"direct" && deviceClass != u"network") return std::nullopt;
  const QString scheme = QLatin1String(escpos::kScheme);
  QString address, where;
  if (deviceUri == scheme) {
    where.clear();  // the backend's own entry for a network printer: the person gives the address
  } else if (deviceUri.startsWith(scheme + u':')) {
    address = deviceUri.mid(scheme.size() + 1);
    where = address.section(u'/', -1);
  } else if (deviceUri.startsWith(QLatin1String("socket://"))) {
    address = socketAddress(deviceUri);
    if (address.isEmpty()) return std::nullopt;
    where = address;
  } else {
    return std::nullopt;
  }
  // Whatever the device reported, only a URI the backend takes is proposed.
  std::string why;
  if (!address.isEmpty() && !escpos::parseDeviceUri(escPosUri(address).toStdString(), why))
    return std::nullopt;

  FoundPrinter found;
  found.address = address;
  const QString model = isKnown(makeAndModel) ? makeAndModel.trimmed() : QString();
  const QString info = isKnown(deviceInfo) ? deviceInfo.trimmed() : model;
  found.description = info.isEmpty() ? deviceUri : info;
  if (!where.isEmpty() && !found.description.contains(where))
    found.description += QStringLiteral(" (%1)").arg(where);
  QString name = queueNamePart(model.isEmpty() ? QStringLiteral("Termica") : model);
  if (!where.isEmpty()) name += u'_' + queueNamePart(where);
  found.queueName = isQueueName(name) ? name : QStringLiteral("Termica");
  return found;
}

std::vector<FoundPrinter> findPrinters(int searchSeconds) {
  cupsSetPasswordCB2(noPassword, nullptr);  // libcups keeps it per thread: this one only
  const CupsConnection connection(QString(), searchSeconds * 1000 + kAnswerMarginMs);
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEVICES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "timeout", searchSeconds);
  const std::unique_ptr<ipp_t, decltype(&ippDelete)> response(cupsDoRequest(connection.http(), request, "/"),
                                                              &ippDelete);
  const ipp_status_t status = cupsLastError();
  if (!response || status > IPP_STATUS_OK_EVENTS_COMPLETE) {
    const QString why = QString::fromUtf8(cupsLastErrorString());
    if (status == IPP_STATUS_ERROR_FORBIDDEN || status == IPP_STATUS_ERROR_NOT_AUTHORIZED ||
        status == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED)
      throw Error(QStringLiteral("Sem permissão para procurar impressoras: é preciso ser root ou do grupo "
                                 "lpadmin (%1)")
                      .arg(why));
    throw Error(QStringLiteral("Não foi possível procurar impressoras: %1").arg(why));
  }

  // Each device is one group of attributes; a separator (an attribute without a name) ends it.
  std::vector<FoundPrinter> out;
  QSet<QString> seen;
  QString deviceClass, uri, info, model;
  const auto flush = [&] {
    if (!uri.isEmpty())
      if (std::optional<FoundPrinter> found = foundPrinter(deviceClass, uri, info, model))
        if (found->address.isEmpty() || !seen.contains(found->address)) {
          seen.insert(found->address);
          out.push_back(*found);
        }
    deviceClass.clear(), uri.clear(), info.clear(), model.clear();
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a; a = ippNextAttribute(response.get())) {
    const char* name = ippGetName(a);
    if (!name || ippGetGroupTag(a) != IPP_TAG_PRINTER) {
      flush();
      continue;
    }
    const QString value = QString::fromUtf8(ippGetString(a, 0, nullptr));
    if (qstrcmp(name, "device-class") == 0)
      deviceClass = value;
    else if (qstrcmp(name, "device-uri") == 0)
      uri = value;
    else if (qstrcmp(name, "device-info") == 0)
      info = value;
    else if (qstrcmp(name, "device-make-and-model") == 0)
      model = value;
  }
  flush();
  return out;
}

}  // namespace impresso
