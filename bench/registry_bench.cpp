// Loading the registry store: a store of about 1 MiB whose print-settings key also holds a
// 256 KiB binary value written over many lines, as registry exports wrap long hex values. Times
// the print settings' load (what start-up and the settings window do on the UI thread), one read
// of every value of the key and one save of the print settings, and the load at a quarter and a
// sixteenth of the size to show that the time grows in proportion to the file. Target: linear in
// the file size (the old reader parsed the whole file again for every value, and joined the lines
// of a long value quadratically: 188 s for an 839 KB store).
//
// Environment: IMPRESSO_BENCH_RUNS (default 5).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "bench_support.h"
#include "platform/registry.h"
#include "settings/print_settings.h"
#include "support/temp_env.h"

using namespace impresso;

namespace {

const QByteArray kKeyLine = "[HKEY_CURRENT_USER\\Software\\Talvessa\\Parametros]";

// A hex value as regedit writes it: about 25 bytes a line, each but the last ending in "\".
QByteArray wrappedHex(const QByteArray& name, const QByteArray& bytes) {
  QByteArray out = '"' + name + "\"=hex:";
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    out += QByteArray::number(uchar(bytes[i]), 16).rightJustified(2, '0');
    if (i + 1 < bytes.size()) out += (i % 25 == 24) ? ",\\\r\n  " : ",";
  }
  return out + "\r\n";
}

// The print settings, a binary value of binaryBytes and other keys' strings up to totalBytes.
QByteArray store(qsizetype binaryBytes, qsizetype totalBytes) {
  QByteArray text = "Windows Registry Editor Version 5.00\r\n\r\n" + kKeyLine + "\r\n";
  text += "\"Id\"=dword:00000007\r\n\"Impressora\"=\"Termica80\"\r\n\"Copias\"=dword:00000001\r\n"
          "\"Margem\"=dword:00000000\r\n\"Impressao\"=dword:00000001\r\n\"ReceberAuto\"=dword:00000000\r\n"
          "\"Impressora2\"=\"Cozinha\"\r\n\"Copias2\"=dword:00000001\r\n\"Margem2\"=dword:00000000\r\n"
          "\"Check_Resumida2\"=dword:00000001\r\n\"Impressora3\"=\"\"\r\n\"Copias3\"=dword:00000000\r\n"
          "\"Margem3\"=dword:00000000\r\n\"Check_Resumida3\"=dword:00000000\r\n\"QuebraLinha\"=dword:00000001\r\n"
          "\"ImprimirDescricaoAdicional\"=dword:00000000\r\n\"Check_Resumida1\"=dword:00000000\r\n"
          "\"TamanhoPapel\"=dword:00000050\r\n";
  QByteArray binary(binaryBytes, '\0');
  for (qsizetype i = 0; i < binary.size(); ++i) binary[i] = char((i * 131) & 0xFF);
  text += wrappedHex("Logotipo", binary);
  for (int key = 0; text.size() < totalBytes; ++key) {
    text += "\r\n[HKEY_CURRENT_USER\\Software\\Outro\\Chave" + QByteArray::number(key) + "]\r\n";
    for (int v = 0; v < 100 && text.size() < totalBytes; ++v)
      text += "\"Valor" + QByteArray::number(v) + "\"=\"" + QByteArray(60, 'a' + v % 26) + "\"\r\n";
  }
  return text;
}

void writeStore(const QByteArray& bytes) {
  const QString path = RegistryKey::storePath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write the store");
}

QString ms(double seconds) { return QString::number(seconds * 1000, 'f', 1) + QStringLiteral(" ms"); }

// The median wall time of runs of work.
double median(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(bench::timed(work).wall);
  return bench::stats(times).median;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = bench::envInt("IMPRESSO_BENCH_RUNS", 5);
  try {
    testsupport::ScopedWorkDir work;
    bench::note(QStringLiteral("load: %1").arg(bench::loadAverage()));
    const struct {
      qsizetype binary, total;
    } sizes[] = {{16 * 1024, 64 * 1024}, {64 * 1024, 256 * 1024}, {256 * 1024, 1024 * 1024}};
    double perMiB[3] = {};
    int n = 0;
    for (const auto& size : sizes) {
      const QByteArray bytes = store(size.binary, size.total);
      writeStore(bytes);
      PrintSettings loaded;
      const double load = median(runs, [&] { loaded = PrintSettings::load(); });
      if (loaded.storeId != 7 || loaded.printer(PrinterSlot::Second).printer != QStringLiteral("Cozinha"))
        throw std::runtime_error("the settings did not load");
      const double values = median(runs, [] {
        if (!RegistryKey::open(QStringLiteral("Software\\Talvessa\\Parametros"))->values().query(QStringLiteral("Logotipo")))
          throw std::runtime_error("the binary value did not load");
      });
      const double save = median(runs, [&] { loaded.save(); });
      perMiB[n++] = load / (double(bytes.size()) / (1024 * 1024));
      bench::figure(QStringLiteral("registry %1 KiB store (%2 KiB binary value)").arg(bytes.size() / 1024).arg(size.binary / 1024),
                    QStringLiteral("print settings load %1, one read of the key's values %2, print settings save %3 "
                                   "(median of %4)")
                        .arg(ms(load), ms(values), ms(save))
                        .arg(runs));
    }
    bench::figure(QStringLiteral("registry load time per MiB"),
                  QStringLiteral("%1 at 64 KiB, %2 at 256 KiB, %3 at 1 MiB (linear: about equal)")
                      .arg(ms(perMiB[0]), ms(perMiB[1]), ms(perMiB[2])));
  } catch (const std::exception& e) {
    bench::note(QStringLiteral("registry_bench failed: %1").arg(QString::fromUtf8(e.what())));
    return 1;
  }
  return 0;
}
