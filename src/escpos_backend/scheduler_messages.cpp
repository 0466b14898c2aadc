/*
 * Writes the backend's messages to the scheduler as one prefixed line each, flushed at once. Every
 * reason change goes through setReasons, which keeps the set it last reported and prints only the
 * differences; addReason and clearBlockingReasons build a new list from that set and hand it over.
 * info remembers its text so that infoOnChange can skip repeats.
 */
#include "escpos_backend/scheduler_messages.h"

#include <algorithm>

namespace impresso::escpos {

namespace {

// The reasons this backend may set; the first report clears each one that is not wanted.
const char* const kAllReasons[] = {"media-empty-error", "cover-open-report", "other-error",
                                   "offline-report",    kMediaLowReason,     kUnconfirmedReason,
                                   kCopyFailedReason};

}  // namespace

void SchedulerMessages::line(const char* prefix, const std::string& text) {
  // One message per line whatever the text holds.
  std::string clean = text;
  std::replace_if(
      clean.begin(), clean.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  std::fprintf(m_out, "%s: %s\n", prefix, clean.c_str());
  std::fflush(m_out);
}

void SchedulerMessages::info(const std::string& text) {
  m_lastInfo = text;
  line("INFO", text);
}

void SchedulerMessages::infoOnChange(const std::string& text) {
  if (text != m_lastInfo) info(text);
}

void SchedulerMessages::error(const std::string& text) { line("ERROR", text); }

void SchedulerMessages::setReasons(const std::vector<std::string>& reasons) {
  const std::set<std::string> wanted(reasons.begin(), reasons.end());
  if (m_firstReport) {
    m_firstReport = false;
    for (const char* r : kAllReasons)
      if (!wanted.count(r)) line("STATE", std::string("-") + r);
    for (const std::string& r : wanted) line("STATE", "+" + r);
    m_reasons = wanted;
    return;
  }
  for (const std::string& r : m_reasons)
    if (!wanted.count(r)) line("STATE", "-" + r);
  for (const std::string& r : wanted)
    if (!m_reasons.count(r)) line("STATE", "+" + r);
  m_reasons = wanted;
}

void SchedulerMessages::addReason(const std::string& reason) {
  // A reason that is already set prints nothing, since setReasons then finds no difference.
  std::vector<std::string> reasons(m_reasons.begin(), m_reasons.end());
  reasons.push_back(reason);
  setReasons(reasons);
}

void SchedulerMessages::clearBlockingReasons() {
  std::vector<std::string> kept;
  // The copy-failed reason is not kept here, so it is cleared along with the blocking ones.
  for (const std::string& r : m_reasons)
    if (r == kMediaLowReason || r == kUnconfirmedReason) kept.push_back(r);
  setReasons(kept);
}

}  // namespace impresso::escpos
