/*
 * Turns a device URI into a DeviceUri: parseDeviceUri checks the scheme prefix, splits off the
 * query at the first '?', passes the rest to parseHostPort after "//" or to parseDevicePath
 * otherwise, then lets parseOptions overwrite the default times. Each helper sets `error` and
 * returns false on its first problem, and that message is what the caller reports.
 */
#include "escpos_backend/device_uri.h"

#include <cmath>
#include <cstdlib>

namespace impresso::escpos {

namespace {

bool fail(std::string& error, const char* why) {
  error = why;
  return false;
}

bool parseSeconds(const std::string& text, int& ms) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // The whole text must be a number of seconds from 0.01 to 86400: "1.5" gives 1500 ms, while "2s"
  // and "0" are refused; the upper bound keeps the milliseconds within an int.
  if (*end != '\0' || !std::isfinite(seconds) || seconds < 0.01 || seconds > 86400) return false;
  ms = int(std::lround(seconds * 1000));
  return true;
}

bool parseOptions(const std::string& query, DeviceTimes& times, std::string& error) {
  std::size_t start = 0;
  // Splits at each '&'; an empty query or a stray '&' gives only empty pairs, which are skipped,
  // and a pair without '=' gets an empty value and is refused. A name given twice keeps its last
  // value: "poll=1&poll=2.5" sets pollMs to 2500.
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string name = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
    int* target = name == "poll"      ? &times.pollMs
                  : name == "answer"  ? &times.answerMs
                  : name == "confirm" ? &times.confirmMs
                                      : nullptr;
    if (!target) {
      error = "unknown option \"" + name + "\"";
      return false;
    }
    if (!parseSeconds(value, *target)) {
      error = "bad time for " + name + ": \"" + value + "\"";
      return false;
    }
  }
  return true;
}

bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

bool parseHostPort(const std::string& authority, DeviceUri& out, std::string& error) {
  std::string rest;
  // Only a bracketed address may hold ':' or '%'; an unbracketed host ends at its first ':', so
  // any further colons land in the port part and fail there.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return fail(error, "unclosed [ in the address");
    out.host = authority.substr(1, close - 1);
    for (char c : out.host)
      if (!(isHostChar(c) || c == ':' || c == '%')) return fail(error, "bad character in the address");
    rest = authority.substr(close + 1);
  } else {
    const std::size_t colon = authority.find(':');
    out.host = authority.substr(0, colon);
    for (char c : out.host)
      if (!isHostChar(c)) return fail(error, "bad character in the host name");
    rest = colon == std::string::npos ? "" : authority.substr(colon);
  }
  if (out.host.empty()) return fail(error, "no host");
  // No host name starts so, and such a name would read as an option to the tools it reaches.
  if (out.host.front() == '-' || out.host.front() == '.') return fail(error, "bad host name");
  if (rest.empty()) return true;
  // One to five digits after ':' cannot overflow before the range check; with no port part the
  // 9100 default of DeviceUri stays.
  if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return fail(error, "bad port");
  int port = 0;
  for (char c : rest.substr(1)) {
    if (c < '0' || c > '9') return fail(error, "bad port");
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return fail(error, "bad port");
  out.port = port;
  return true;
}

bool parseDevicePath(const std::string& path, DeviceUri& out, std::string& error) {
  if (path.rfind("/dev/", 0) != 0 || path.size() == 5)
    return fail(error, "the device file must be under /dev/");
  for (char c : path)
    if (!(isHostChar(c) || c == '/')) return fail(error, "bad character in the device file");
  // With only letters, digits, '.', '-', '_' and '/' allowed, these checks keep ".." and empty
  // segments out of the path.
  if (path.find("/../") != std::string::npos || path.ends_with("/..") || path.find("//") != std::string::npos)
    return fail(error, "the device file must be under /dev/");
  out.path = path;
  return true;
}

}  // namespace

std::optional<DeviceUri> parseDeviceUri(const std::string& uri, std::string& error) {
  const std::string prefix = std::string(kScheme) + ":";
  if (uri.rfind(prefix, 0) != 0) {
    error = "not an " + std::string(kScheme) + " URI";
    return std::nullopt;
  }
  std::string body = uri.substr(prefix.size()), query;
  if (const std::size_t q = body.find('?'); q != std::string::npos) {
    query = body.substr(q + 1);
    body.resize(q);
  }
  DeviceUri out;
  bool ok;
  if (body.rfind("//", 0) == 0) {
    std::string authority = body.substr(2);
    // A trailing slash is harmless; any other path is not ours.
    if (!authority.empty() && authority.back() == '/') authority.pop_back();
    ok = authority.find('/') == std::string::npos ? parseHostPort(authority, out, error)
                                                  : fail(error, "a network URI has no path");
    out.kind = DeviceUri::Kind::Network;
  } else {
    ok = parseDevicePath(body, out, error);
    out.kind = DeviceUri::Kind::DeviceFile;
  }
  // Options are parsed only once the address is valid, into the result's own times.
  if (!ok || !parseOptions(query, out.times, error)) return std::nullopt;
  return out;
}

}  // namespace impresso::escpos
