// Turns of installs for tests, with "another process" that holds an archive's
// turn at will, and turns that cannot be had at all.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "host/archive_lock.h"

namespace host {

class ScriptedArchiveLocks : public ArchiveLocks {
 public:
  // Another process installs into the archive until ReleaseElsewhere.
  void HoldElsewhere(const FileIdentity& archive);
  void ReleaseElsewhere(const FileIdentity& archive);
  // Runs (once per wait, without any lock held) when an install waits for a
  // turn held elsewhere: the other process's install, which ends with
  // ReleaseElsewhere.
  void WhenWaiting(std::function<void(const FileIdentity& archive)> other_install);
  // No turn can be had (the system cannot make or open the mutex).
  void Break() { broken_ = true; }

  int refusals() const;  // TryTake answered null
  int waits() const;     // Take found the turn held
  int taken() const;     // turns given

  std::unique_ptr<ArchiveTurn> TryTake(const FileIdentity& archive, NoTurn* why) override;
  std::unique_ptr<ArchiveTurn> Take(const FileIdentity& archive) override;

 private:
  class Turn;

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::map<FileIdentity, bool> held_;  // held here (false: elsewhere)
  std::function<void(const FileIdentity&)> other_install_;
  bool broken_ = false;
  int refusals_ = 0, waits_ = 0, taken_ = 0;
};

}  // namespace host
