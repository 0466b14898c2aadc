#pragma once
// One service per store folder: an exclusive lock on "impresso.lock" beside the journal. The
// per-user lock lives in the runtime directory, which differs or is missing under su, sudo -u or
// cron; this one is found by every program that works in the folder. The kernel drops it when
// the holder ends, however it ends.
#include <QString>

#include "platform/single_instance.h"

namespace impresso {

class StoreFolderLock {
 public:
  static constexpr const char* kFileName = "impresso.lock";

  // The lock of the given folder; by default the working directory, where the journal is kept.
  explicit StoreFolderLock(const QString& folder = QString());

  // Takes the lock without waiting. Empty when this object holds it now; otherwise the reason,
  // in words for the store's staff.
  QString tryLock();
  void unlock() { m_lock.unlock(); }
  bool isLocked() const { return m_lock.isLocked(); }
  QString folder() const { return m_folder; }

 private:
  QString m_folder;
  SingleInstanceLock m_lock;
};

}  // namespace impresso
