// Direct printing. Where the CUPS library is present the pages go to a PDF first and the job is
// handed to CUPS here, so that a refused job is seen (Qt's own CUPS engine drops the result of
// the submission, and it silently keeps its previous printer when a name is unknown).
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <algorithm>

#include "common/error.h"
#include "reports/report.h"

namespace impresso {
namespace {

struct CupsOption {  // cups_option_t
  char* name;
  char* value;
};

struct CupsApi {
  using PrintFile = int (*)(const char* printer, const char* file, const char* title, int count, CupsOption* options);
  using LastErrorString = const char* (*)();
  PrintFile printFile = nullptr;
  LastErrorString lastErrorString = nullptr;
  bool available() const { return printFile && lastErrorString; }
};

// libcups is already in the process through Qt's print support; it is looked up, not linked, so
// that platforms without it fall back to Qt's own printing. It is never unloaded.
const CupsApi& cupsApi() {
  static const CupsApi api = [] {
    CupsApi a;
#if defined(Q_OS_UNIX)
    QLibrary lib(QStringLiteral("cups"), 2);
    if (lib.load()) {
      a.printFile = reinterpret_cast<CupsApi::PrintFile>(lib.resolve("cupsPrintFile"));
      a.lastErrorString = reinterpret_cast<CupsApi::LastErrorString>(lib.resolve("cupsLastErrorString"));
    }
#endif
    return a;
  }();
  return api;
}

QString installedPrinter(const QString& requested) {
  // CUPS queue names ignore letter case.
  const QStringList names = QPrinterInfo::availablePrinterNames();
  for (const QString& n : names)
    if (n.compare(requested, Qt::CaseInsensitive) == 0) return n;
  return {};
}

QString mm(double v) { return QString::number(v, 'f', 2); }

}  // namespace

bool Report::print() {
  m_lastPrintError.clear();
  try {
    if (m_prepared.isEmpty()) {
      m_lastPrintError = QStringLiteral("não há páginas preparadas para imprimir");
      return false;
    }
    QString printer = m_printOptions.printer;
    if (printer.isEmpty()) printer = QPrinterInfo::defaultPrinterName();
    if (printer.isEmpty()) {
      m_lastPrintError = QStringLiteral("nenhuma impressora padrão está configurada");
      return false;
    }
    const QString installed = installedPrinter(printer);
    if (installed.isEmpty()) {
      m_lastPrintError = QStringLiteral("a impressora \"%1\" não está instalada").arg(printer);
      return false;
    }
    const int copies = std::max(1, m_printOptions.copies);
    QString title = m_title;
    if (title.isEmpty()) title = QFileInfo(m_fileName).completeBaseName();
    if (title.isEmpty()) title = QStringLiteral("Relatorio");

    const CupsApi& cups = cupsApi();
    if (!cups.available()) {
      QPrinter device(QPrinter::HighResolution);
      device.setPrinterName(installed);
      if (device.printerName() != installed) {
        m_lastPrintError = QStringLiteral("não foi possível usar a impressora \"%1\"").arg(installed);
        return false;
      }
      device.setFullPage(true);
      device.setDocName(title);
      device.setCopyCount(copies);
      paintPages(device, m_prepared);
      return true;
    }

    QTemporaryFile pdf(QDir(QDir::tempPath()).filePath(QStringLiteral("impresso-XXXXXX.pdf")));
    if (!pdf.open()) throw Error(QStringLiteral("Não foi possível criar o arquivo temporário de impressão"));
    pdf.close();
    {
      QPrinter device(QPrinter::HighResolution);
      device.setOutputFormat(QPrinter::PdfFormat);
      device.setOutputFileName(pdf.fileName());
      device.setFullPage(true);
      device.setDocName(title);
      device.setCreator(QStringLiteral("Impresso"));
      paintPages(device, m_prepared);
    }
    // The job's media is the first page's size, so the spooler neither scales nor pads it.
    const PreparedPage& first = m_prepared.first();
    QList<QPair<QByteArray, QByteArray>> values{
        {"media", QStringLiteral("Custom.%1x%2mm").arg(mm(first.widthMm), mm(first.heightMm)).toUtf8()}};
    if (copies > 1) values.append({"copies", QByteArray::number(copies)});
    QList<CupsOption> options;
    for (auto& [name, value] : values) options.append(CupsOption{name.data(), value.data()});
    const QByteArray printerName = installed.toUtf8(), file = QFile::encodeName(pdf.fileName()), jobTitle = title.toUtf8();
    const int job = cups.printFile(printerName.constData(), file.constData(), jobTitle.constData(),
                                   static_cast<int>(options.size()), options.data());
    if (job == 0) {
      const char* why = cups.lastErrorString();
      m_lastPrintError = QStringLiteral("o spooler recusou o trabalho na impressora \"%1\": %2")
                             .arg(installed, why ? QString::fromUtf8(why) : QString());
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    m_lastPrintError = errorText(e);
    return false;
  }
}

}  // namespace impresso
