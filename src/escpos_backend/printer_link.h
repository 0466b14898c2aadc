#pragma once
// The byte pipe to the printer: a TCP connection or a device file, both read and written through
// non-blocking descriptors so that no wait is longer than its caller allows.
#include <cstdint>
#include <string>
#include <vector>

#include "escpos_backend/device_uri.h"

namespace impresso::escpos {

class PrinterLink {
 public:
  explicit PrinterLink(DeviceUri uri) : m_uri(std::move(uri)) {}
  ~PrinterLink() { close(); }
  PrinterLink(const PrinterLink&) = delete;
  PrinterLink& operator=(const PrinterLink&) = delete;

  // Connects (or opens the device file) within `timeoutMs`; false with `error` set.
  bool open(int timeoutMs, std::string& error);
  void close();
  bool isOpen() const { return m_fd >= 0; }
  // "HOST:PORT" or the device file, for messages.
  std::string name() const;

  // Writes every byte, waiting at most `stallMs` for the printer to take more; false with
  // `error` set when the link broke or stalled, or when the scheduler stopped the job.
  bool writeAll(const std::uint8_t* data, std::size_t size, int stallMs, std::string& error);
  // Appends what the printer sends within `timeoutMs` (returns at the first bytes). False when
  // the link broke; true with nothing appended when the time ran out or a stop was asked for.
  bool readSome(std::vector<std::uint8_t>& out, int timeoutMs);

 private:
  bool openNetwork(int timeoutMs, std::string& error);
  bool openDeviceFile(std::string& error);

  DeviceUri m_uri;
  int m_fd = -1;
  bool m_readable = true;  // a device file opened write-only answers nothing
};

// Waits `ms` unless the scheduler stops the job first.
void pause(int ms);

}  // namespace impresso::escpos
