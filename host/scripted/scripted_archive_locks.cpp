/*
 * Hands out install turns keyed by file identity. held_ records whether each turn is held by a
 * Turn here or by a simulated other process. TryTake refuses at once when the turn is held or
 * broken. Take blocks on released_ until the entry is gone, first running the WhenWaiting hook
 * when the holder is elsewhere. A Turn's destructor and ReleaseElsewhere both erase the entry and
 * wake waiters.
 */
#include "host/scripted/scripted_archive_locks.h"

namespace host {

class ScriptedArchiveLocks::Turn : public ArchiveTurn {
 public:
  Turn(ScriptedArchiveLocks& owner, const FileIdentity& archive) : owner_(owner), archive_(archive) {}
  ~Turn() override {
    {
      std::lock_guard<std::mutex> hold(owner_.mutex_);
      // Erases under the lock and notifies after releasing it.
      owner_.held_.erase(archive_);
    }
    owner_.released_.notify_all();
  }

 private:
  ScriptedArchiveLocks& owner_;
  FileIdentity archive_;
};

void ScriptedArchiveLocks::HoldElsewhere(const FileIdentity& archive) {
  std::lock_guard<std::mutex> hold(mutex_);
  // false marks the holder as elsewhere, which is what lets Take run the hook.
  held_[archive] = false;
}

void ScriptedArchiveLocks::ReleaseElsewhere(const FileIdentity& archive) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    held_.erase(archive);
  }
  released_.notify_all();
}

void ScriptedArchiveLocks::WhenWaiting(std::function<void(const FileIdentity& archive)> other_install) {
  std::lock_guard<std::mutex> hold(mutex_);
  other_install_ = std::move(other_install);
}

int ScriptedArchiveLocks::refusals() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return refusals_;
}
int ScriptedArchiveLocks::waits() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return waits_;
}
int ScriptedArchiveLocks::taken() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return taken_;
}

std::unique_ptr<ArchiveTurn> ScriptedArchiveLocks::TryTake(const FileIdentity& archive, NoTurn* why) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (broken_ || held_.count(archive) != 0) {
    ++refusals_;
    return RefuseTurn(why, broken_ ? NoTurn::kUnavailable : NoTurn::kHeld);
  }
  held_[archive] = true;
  ++taken_;
  return std::make_unique<Turn>(*this, archive);
}

std::unique_ptr<ArchiveTurn> ScriptedArchiveLocks::Take(const FileIdentity& archive) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (broken_) return nullptr;
  if (held_.count(archive) != 0) {
    ++waits_;
    // The hook runs only for holds elsewhere. It is copied and run unlocked, so it can call
    // ReleaseElsewhere, which takes mutex_.
    if (!held_[archive] && other_install_) {
      const auto other = other_install_;
      hold.unlock();
      other(archive);
      hold.lock();
    }
    // The predicate is rechecked on every wake, so a release of another archive keeps this wait
    // going.
    released_.wait(hold, [&] { return held_.count(archive) == 0; });
  }
  held_[archive] = true;
  ++taken_;
  return std::make_unique<Turn>(*this, archive);
}

}  // namespace host
