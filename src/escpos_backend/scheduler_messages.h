#pragma once
// What a CUPS backend tells the scheduler: "STATE: +reason" / "STATE: -reason" lines for the
// printer's state reasons, "INFO:" lines for its state message, "ERROR:" lines for the log.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace impresso::escpos {

// Set while the printer never answered a status request: its jobs go out without a check.
inline constexpr const char* kUnconfirmedReason = "impresso-unconfirmed-report";
inline constexpr const char* kMediaLowReason = "media-low-report";
// Set when a copy is cancelled at the device; the job's printer reasons keep it, so that the
// program tells a failed copy from a person's cancel.
inline constexpr const char* kCopyFailedReason = "impresso-copy-failed-report";

class SchedulerMessages {
 public:
  // A job's backend starts not knowing which reasons the last one left set, so the first
  // setReasons() clears every reason this backend uses but does not want.
  explicit SchedulerMessages(std::FILE* out) : m_out(out) {}

  void info(const std::string& text);
  // An INFO line only when the text differs from the last one, so polling does not flood the log.
  void infoOnChange(const std::string& text);
  void error(const std::string& text);
  // Makes this backend's reasons exactly `reasons`: sets the new ones and clears those gone.
  void setReasons(const std::vector<std::string>& reasons);
  void addReason(const std::string& reason);
  // Clears the reasons that stop printing and keeps the warnings that stay true after a job
  // (little paper left, no status answers).
  void clearBlockingReasons();

 private:
  void line(const char* prefix, const std::string& text);

  std::FILE* m_out;
  std::set<std::string> m_reasons;
  bool m_firstReport = true;
  std::string m_lastInfo;
};

}  // namespace impresso::escpos
