// impresso-escpos: a CUPS backend for ESC/POS receipt printers that reads the printer's own
// status, so that a finished job means a receipt on paper (see backend_session.h).
//   impresso-escpos                                   lists the printers it can offer
//   impresso-escpos JOB USER TITLE COPIES OPTIONS [FILE]   prints FILE or standard input to
//                                                     DEVICE_URI (or argv[0])
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "escpos_backend/backend_session.h"
#include "escpos_backend/device_uri.h"

using namespace impresso::escpos;

namespace {

constexpr std::size_t kMaxJobBytes = 64u << 20;

// The IEEE 1284 device id the kernel read from a USB printer ("MFG:...;MDL:...;"), if any.
std::string usbDeviceId(const std::string& lpName) {
  std::ifstream in("/sys/class/usbmisc/" + lpName + "/device/ieee1284_id");
  std::string id;
  std::getline(in, id);
  for (char& c : id)
    if (c == '"' || c < ' ') c = ' ';
  return id;
}

// Discovery: USB printers by their device files, and the network form for a person to fill in
// (finding printers on the network would mean probing other people's machines).
int listDevices() {
  std::printf("network %s \"Unknown\" \"Impressora ESC/POS na rede (confirma o papel)\"\n", kScheme);
  if (DIR* dir = ::opendir("/dev/usb")) {
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
      if (std::string(e->d_name).rfind("lp", 0) == 0) names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      std::printf("direct %s:/dev/usb/%s \"Unknown\" \"Impressora ESC/POS USB (%s)\" \"%s\"\n", kScheme,
                  name.c_str(), name.c_str(), usbDeviceId(name).c_str());
  }
  return kExitOk;
}

bool readJob(std::FILE* in, std::vector<std::uint8_t>& data) {
  std::uint8_t buf[65536];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, in);
    data.insert(data.end(), buf, buf + n);
    if (data.size() > kMaxJobBytes) return false;
    if (n < sizeof buf) return !std::ferror(in);
  }
}

}  // namespace

int main(int argc, char** argv) {
  installStopHandler();
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  if (argc == 1) return listDevices();
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return kExitFailed;
  }
  SchedulerMessages messages(stderr);
  const char* uriText = std::getenv("DEVICE_URI");
  std::string error;
  const std::optional<DeviceUri> uri = parseDeviceUri(uriText ? uriText : argv[0], error);
  if (!uri) {
    messages.error("Endereço da impressora inválido: " + error);
    return kExitStop;
  }

  std::vector<std::uint8_t> data;
  std::FILE* in = argc == 7 ? std::fopen(argv[6], "rb") : stdin;
  const bool read = in && readJob(in, data);
  if (in && in != stdin) std::fclose(in);
  if (!read) {
    messages.error("Não foi possível ler o trabalho de impressão");
    return kExitFailed;
  }
  // The scheduler leaves copies to the backend only when it hands over a file.
  const int copies = argc == 7 ? std::clamp(std::atoi(argv[4]), 1, 100) : 1;
  const unsigned jobId = unsigned(std::strtoul(argv[1], nullptr, 10));

  PrinterLink link(*uri);
  BackendSession session(link, uri->times, messages);
  return session.print(data, copies, jobId);
}
