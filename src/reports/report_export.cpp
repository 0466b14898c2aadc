#include "reports/report_export.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPdfWriter>
#include <QSaveFile>

#include "common/error.h"

namespace impresso {
namespace {

// Files are written whole or not at all, so a failed export never leaves half a file.
class OutputFile {
 public:
  explicit OutputFile(const QString& name) : file_(name) {
    if (!file_.open(QIODevice::WriteOnly))
      throw Error(QStringLiteral("Não foi possível gravar \"%1\": %2").arg(name, file_.errorString()));
  }
  QSaveFile& device() { return file_; }
  void commit() {
    if (!file_.commit())
      throw Error(QStringLiteral("Não foi possível gravar \"%1\": %2").arg(file_.fileName(), file_.errorString()));
  }

 private:
  QSaveFile file_;
};

void writeJpeg(const QImage& image, const QString& name, int quality) {
  OutputFile out(name);
  if (!image.save(&out.device(), "JPEG", quality))
    throw Error(QStringLiteral("Não foi possível gravar a imagem \"%1\"").arg(name));
  out.commit();
}

}  // namespace

void TExportFilter::exportPages(const QVector<TPreparedPage>& pages, const QString& title) {
  if (fileName_.isEmpty()) throw Error(QStringLiteral("O nome do arquivo de exportação não foi informado"));
  if (pages.isEmpty()) return;
  if (overwritePrompt_ && QFileInfo::exists(fileName_))
    throw Error(QStringLiteral("O arquivo \"%1\" já existe").arg(fileName_));
  write(pages, title);
}

void TPdfExport::write(const QVector<TPreparedPage>& pages, const QString& title) {
  OutputFile out(fileName());
  {
    QPdfWriter writer(&out.device());
    writer.setResolution(1200);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Impresso"));
    paintPages(writer, pages);
  }
  out.commit();
}

void TJpegExport::write(const QVector<TPreparedPage>& pages, const QString&) {
  if (!separateFiles_) {
    writeJpeg(pagesImage(pages, resolution_), fileName(), quality_);
    return;
  }
  const QFileInfo info(fileName());
  for (qsizetype i = 0; i < pages.size(); ++i) {
    const QString name = i == 0 ? fileName()
                                : info.dir().filePath(QStringLiteral("%1.%2.%3")
                                                          .arg(info.completeBaseName())
                                                          .arg(i + 1)
                                                          .arg(info.suffix()));
    writeJpeg(pageImage(pages.at(i), resolution_), name, quality_);
  }
}

void TTextExport::write(const QVector<TPreparedPage>& pages, const QString&) {
  OutputFile out(fileName());
  const QByteArray bytes = pagesText(pages).toUtf8();
  if (out.device().write(bytes) != bytes.size())
    throw Error(QStringLiteral("Não foi possível gravar \"%1\": %2").arg(fileName(), out.device().errorString()));
  out.commit();
}

}  // namespace impresso
