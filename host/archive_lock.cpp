#include "host/archive_lock.h"

#include <atomic>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <condition_variable>
#include <mutex>
#include <set>
#endif

namespace host {
namespace {

#ifdef _WIN32

// "Local\" is the session's: patchmaker and patchsetup of one user meet there,
// elevated or not.
std::wstring MutexName(const FileIdentity& archive) {
  wchar_t name[64];
  wsprintfW(name, L"Local\\QelmarDataVnt-%08lX-%08lX%08lX", static_cast<unsigned long>(archive.volume & 0xFFFFFFFFu),
            static_cast<unsigned long>(archive.index >> 32), static_cast<unsigned long>(archive.index & 0xFFFFFFFFu));
  return name;
}

// Who may open a turn's mutex: everyone, at any integrity level. An elevated
// patchsetup's mutex otherwise carries its administrators-only owner and its
// high label, which refuse a normal patchmaker the very turn it must wait for.
class TurnSecurity {
 public:
  TurnSecurity() {
    // The label alone may be refused where integrity levels are unknown;
    // the open access list is what matters most.
    for (const wchar_t* sddl : {L"D:(A;;GA;;;WD)S:(ML;;NW;;;LW)", L"D:(A;;GA;;;WD)"}) {
      if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor_, nullptr)) break;
      descriptor_ = nullptr;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  ~TurnSecurity() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  TurnSecurity(const TurnSecurity&) = delete;
  TurnSecurity& operator=(const TurnSecurity&) = delete;
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

class MutexTurn : public ArchiveTurn {
 public:
  explicit MutexTurn(HANDLE mutex) : mutex_(mutex) {}
  ~MutexTurn() override {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
};

class Win32Locks : public ArchiveLocks {
 public:
  std::unique_ptr<ArchiveTurn> TryTake(const FileIdentity& archive, NoTurn* why) override {
    HANDLE mutex = Open(archive);
    if (mutex == nullptr) return RefuseTurn(why, NoTurn::kUnavailable);
    // An abandoned turn (its holder died) passes on: every install leaves
    // the archive sound at any point.
    const DWORD got = WaitForSingleObject(mutex, 0);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) return std::make_unique<MutexTurn>(mutex);
    CloseHandle(mutex);
    return RefuseTurn(why, got == WAIT_TIMEOUT ? NoTurn::kHeld : NoTurn::kUnavailable);
  }

  std::unique_ptr<ArchiveTurn> Take(const FileIdentity& archive) override {
    HANDLE mutex = Open(archive);
    if (mutex == nullptr) return nullptr;
    for (;;) {
      // Messages sent from other threads are answered and windows repainted
      // meanwhile; nothing else of the user interface runs.
      const DWORD got = MsgWaitForMultipleObjects(1, &mutex, FALSE, INFINITE, QS_SENDMESSAGE | QS_PAINT);
      if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED_0) return std::make_unique<MutexTurn>(mutex);
      if (got != WAIT_OBJECT_0 + 1) break;
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT)) DispatchMessageA(&message);
    }
    CloseHandle(mutex);
    return nullptr;
  }

 private:
  // Null when the mutex can be neither made nor opened (no handles left, or
  // one made by a program that shares it with nobody).
  HANDLE Open(const FileIdentity& archive) {
    return CreateMutexW(security_.attributes(), FALSE, MutexName(archive).c_str());
  }

  TurnSecurity security_;
};

#else

class ProcessLocks : public ArchiveLocks {
 public:
  std::unique_ptr<ArchiveTurn> TryTake(const FileIdentity& archive, NoTurn* why) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!held_.insert(archive).second) return RefuseTurn(why, NoTurn::kHeld);
    return std::make_unique<Turn>(*this, archive);
  }
  std::unique_ptr<ArchiveTurn> Take(const FileIdentity& archive) override {
    std::unique_lock<std::mutex> hold(mutex_);
    released_.wait(hold, [&] { return held_.count(archive) == 0; });
    held_.insert(archive);
    return std::make_unique<Turn>(*this, archive);
  }

 private:
  class Turn : public ArchiveTurn {
   public:
    Turn(ProcessLocks& owner, const FileIdentity& archive) : owner_(owner), archive_(archive) {}
    ~Turn() override {
      {
        std::lock_guard<std::mutex> hold(owner_.mutex_);
        owner_.held_.erase(archive_);
      }
      owner_.released_.notify_all();
    }

   private:
    ProcessLocks& owner_;
    FileIdentity archive_;
  };

  std::mutex mutex_;
  std::condition_variable released_;
  std::set<FileIdentity> held_;
};

#endif

std::atomic<ArchiveLocks*> g_install_locks{nullptr};

}  // namespace

std::unique_ptr<ArchiveTurn> RefuseTurn(NoTurn* why, NoTurn reason) {
  if (why != nullptr) *why = reason;
  return nullptr;
}

ArchiveLocks& PlatformArchiveLocks() {
#ifdef _WIN32
  static Win32Locks locks;
#else
  static ProcessLocks locks;
#endif
  return locks;
}

ArchiveLocks& InstallLocks() {
  ArchiveLocks* set = g_install_locks.load();
  return set != nullptr ? *set : PlatformArchiveLocks();
}

void SetInstallLocks(ArchiveLocks* locks) { g_install_locks.store(locks); }

}  // namespace host
