#pragma once
// The receipt printers the CUPS scheduler finds on the network and on USB (CUPS-Get-Devices, what
// "lpinfo -v" asks), as the impresso-escpos queues that would print to them.
#include <QString>
#include <optional>
#include <vector>

namespace impresso {

struct FoundPrinter {
  QString description;  // for a person: "EPSON TM-T20 (192.168.0.50)", "Impressora ESC/POS USB (lp0)"
  QString address;      // for escPosUri(): "192.168.0.50", "10.0.0.7:9101", "/dev/usb/lp0"; empty
                        // when the person must type it (a network printer no one has named yet)
  QString queueName;    // a proposal that isQueueName() takes: "EPSON_TM-T20", "Termica_lp0"
};

// One device as the scheduler reports it, as a printer the backend can reach; nothing for a
// device of another class (file, serial...), or one whose address cannot be told from its URI
// (a usb:// or dnssd:// name).
std::optional<FoundPrinter> foundPrinter(const QString& deviceClass, const QString& deviceUri,
                                         const QString& deviceInfo, const QString& makeAndModel);

// Asks the scheduler (CUPS_SERVER's or the default one) to run its backends' discovery for at
// most `searchSeconds`, and returns what foundPrinter() takes, in the order reported, each
// address once. Throws Error when the scheduler cannot be asked or refuses (the search needs the
// rights lpadmin needs on most systems). Waits on the network: never call it on a window's thread.
std::vector<FoundPrinter> findPrinters(int searchSeconds);

}  // namespace impresso
