// What the command line's "printer add" and the settings window's "Adicionar impressora" take and
// propose: queue names, the backend's URIs for typed addresses, the printers the scheduler
// reports, and lpadmin's refusals in Portuguese.
#include "printing/escpos_queue.h"

#include <gtest/gtest.h>

#include "printing/printer_discovery.h"

using namespace impresso;

namespace {

// isQueueName takes letters, digits, underscore, hyphen and dot, and refuses an empty name,
// blanks, shell characters, a leading hyphen or dot, a slash, a non-ASCII letter and a hash.
TEST(EscPosQueueTest, QueueNamesCupsAndTheShellTakeAsTheyStand) {
  for (const char* good : {"Termica80", "Cozinha_1", "bar-2", "a", "EPSON_TM-T20.local"})
    EXPECT_TRUE(isQueueName(QString::fromUtf8(good))) << good;
  for (const char* bad :
       {"", "Cozinha 1", "Cozinha;touch x", "-oProxy", ".oculta", "Cozinha/1", "Balcão", "a#b"})
    EXPECT_FALSE(isQueueName(QString::fromUtf8(bad))) << bad;
  // The length limit lies exactly between these two: 127 characters pass and 128 do not.
  EXPECT_TRUE(isQueueName(QString(127, u'a')));
  EXPECT_FALSE(isQueueName(QString(128, u'a')));
}

// escPosUri trims the blanks around what was typed and keeps a given port. It brackets a bare IPv6
// address and writes a device path after a single colon with no "//". A URI already in the
// backend's scheme passes through unchanged.
TEST(EscPosQueueTest, TypedAddressesBecomeTheBackendsUris) {
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.0.50", "impresso-escpos://192.168.0.50"},
      {" 192.168.0.50:9101 ", "impresso-escpos://192.168.0.50:9101"},
      {"cozinha.local", "impresso-escpos://cozinha.local"},
      {"fe80::1", "impresso-escpos://[fe80::1]"},
      {"[fe80::1]:9100", "impresso-escpos://[fe80::1]:9100"},
      {"/dev/usb/lp0", "impresso-escpos:/dev/usb/lp0"},
      {"impresso-escpos://10.0.0.9/?poll=1", "impresso-escpos://10.0.0.9/?poll=1"},
  };
  for (const auto& [typed, uri] : cases)
    EXPECT_EQ(escPosUri(QString::fromUtf8(typed)), QString::fromUtf8(uri));
}

// Each case is one device as the scheduler reports it. Description and queue name come from the
// info text, or from the model when the info is "Unknown". A model of "Unknown" gives the
// "Termica" stem instead. Port 9100 is left out of both, while 9101 stays, with its colon made an
// underscore in the queue name.
TEST(EscPosQueueTest, ReportedDevicesBecomeProposalsOnlyWhenTheBackendCanReachThem) {
  struct Case {
    const char *deviceClass, *uri, *info, *model;
    bool offered;
    const char *description, *address, *queueName;
  };
  const Case cases[] = {
      // The backend's own entries: a network printer whose address the person gives, USB device files.
      {"network", "impresso-escpos", "Impressora ESC/POS na rede (confirma o papel)", "Unknown", true,
       "Impressora ESC/POS na rede (confirma o papel)", "", "Termica"},
      {"direct", "impresso-escpos:/dev/usb/lp0", "Impressora ESC/POS USB (lp0)", "Unknown", true,
       "Impressora ESC/POS USB (lp0)", "/dev/usb/lp0", "Termica_lp0"},
      // A raw port found on the network (snmp reports socket:// URIs), the default port left out.
      {"network", "socket://192.168.0.50", "EPSON TM-T20", "EPSON TM-T20", true,
       "EPSON TM-T20 (192.168.0.50)", "192.168.0.50", "EPSON_TM-T20_192.168.0.50"},
      {"network", "socket://192.168.0.51:9101", "Unknown", "Bematech MP-4200 TH", true,
       "Bematech MP-4200 TH (192.168.0.51:9101)", "192.168.0.51:9101",
       "Bematech_MP-4200_TH_192.168.0.51_9101"},
      {"network", "socket://[fe80::2]:9100", "Impressora Cozinha", "Unknown", true,
       "Impressora Cozinha ([fe80::2])", "[fe80::2]", "Termica_fe80_2"},
      // Not reachable by the backend as they are, or not printers on the network or USB.
      {"network", "socket", "AppSocket/HP JetDirect", "Unknown", false, "", "", ""},
      {"direct", "usb://EPSON/TM-T20?serial=123", "EPSON TM-T20", "EPSON TM-T20", false, "", "", ""},
      {"network", "dnssd://EPSON._pdl-datastream._tcp.local/", "EPSON", "EPSON", false, "", "", ""},
      {"direct", "impresso-pdf", "PDF files in a folder", "Unknown", false, "", "", ""},
      {"file", "impresso-escpos:/dev/usb/lp0", "x", "x", false, "", "", ""},
      {"direct", "impresso-escpos:/etc/passwd", "x", "x", false, "", "", ""},
      {"network", "socket://-oProxyCommand=x:9100", "x", "x", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const std::optional<FoundPrinter> found =
        foundPrinter(QString::fromUtf8(c.deviceClass), QString::fromUtf8(c.uri), QString::fromUtf8(c.info),
                     QString::fromUtf8(c.model));
    // ASSERT ends this case at once, so the field checks below never read an empty optional.
    ASSERT_EQ(found.has_value(), c.offered);
    if (!found) continue;
    EXPECT_EQ(found->description, QString::fromUtf8(c.description));
    EXPECT_EQ(found->address, QString::fromUtf8(c.address));
    EXPECT_EQ(found->queueName, QString::fromUtf8(c.queueName));
    // A proposed name must also pass the first test's rule, so no proposal carries a name that
    // rule refuses.
    EXPECT_TRUE(isQueueName(found->queueName));
  }
}

// lpadmin's own words (C locale) as it refuses.
TEST(EscPosQueueTest, LpadminRefusalsAreSaidInPortuguese) {
  // Known refusals become Portuguese text: Forbidden keeps lpadmin's words in parentheses, an
  // unknown message is kept as it is, and an empty one gives a generic failure.
  const std::pair<const char*, const char*> cases[] = {
      {"lpadmin: Forbidden",
       "sem permissão para administrar o CUPS: rode como root (sudo) ou com um usuário do "
       "grupo lpadmin (lpadmin: Forbidden)"},
      {"lpadmin: Unauthorized", "sem permissão para administrar o CUPS"},
      {"lpadmin: Bad device-uri scheme \"impresso-escpos\".", "o CUPS não tem o backend impresso-escpos"},
      {"lpadmin: Unable to connect to server: Connection refused", "Unable to connect to server"},
      {"", "lpadmin falhou"},
  };
  for (const auto& [said, expected] : cases) {
    const QString text = lpadminFailureText(QString::fromUtf8(said));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Impressora não criada: "))) << text.toStdString();
    // Containment rather than equality, so only the part each case names is fixed.
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << text.toStdString();
  }
}

}  // namespace
