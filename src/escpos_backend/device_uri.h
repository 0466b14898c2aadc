#pragma once
// The device URIs of the impresso-escpos backend:
//   impresso-escpos://HOST[:PORT][/?OPTIONS]  a network printer (raw TCP, port 9100 by default;
//                                             the scheduler wants the "/" before options)
//   impresso-escpos:/dev/PATH[?OPTIONS]       a USB or serial printer's device file
// OPTIONS are name=value pairs joined by '&', times in seconds (decimals allowed):
//   poll     between two status requests while the printer is not ready (default 3)
//   answer   how long a status answer may take before the printer counts as silent (default 2)
//   confirm  how long a ready printer may take to confirm a job it has received (default 30)
#include <optional>
#include <string>

namespace impresso::escpos {

struct DeviceTimes {
  int pollMs = 3000;
  int answerMs = 2000;
  int confirmMs = 30000;
};

struct DeviceUri {
  enum class Kind { Network, DeviceFile } kind = Kind::Network;
  std::string host;  // Network: a name or address, IPv6 without its brackets
  int port = 9100;   // Network
  std::string path;  // DeviceFile: always under /dev/
  DeviceTimes times;
};

inline constexpr const char* kScheme = "impresso-escpos";

// The URI's parts, or nothing with `error` set to why it cannot be used. Device files are only
// taken under /dev/, so a queue cannot make the backend write to any other file.
std::optional<DeviceUri> parseDeviceUri(const std::string& uri, std::string& error);

}  // namespace impresso::escpos
