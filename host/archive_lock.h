// Installs into one Data.vnt take turns, across processes as well as threads:
// several patchmaker processes started at once by the shell, or patchsetup
// (perhaps elevated) beside patchmaker. A turn belongs to the archive's
// identity (host/platform.h), not to a spelling of its path, so two Config.ini
// files that name one game folder differently still take turns. On Windows a
// turn is a kernel mutex named after that identity; on POSIX, where only tests
// run, turns are kept within the process.
#pragma once

#include <cstdint>
#include <memory>

#include "host/platform.h"

namespace host {

// Held while it lives.
class ArchiveTurn {
 public:
  virtual ~ArchiveTurn() = default;
};

// Why no turn was given.
enum class NoTurn : std::uint8_t {
  kHeld,         // another install holds it
  kUnavailable,  // the system can make no turn at all (an install never goes on without one)
};

class ArchiveLocks {
 public:
  virtual ~ArchiveLocks() = default;
  // The archive's turn when no other install holds it; null otherwise, with
  // *why (when given) saying why. Never waits.
  virtual std::unique_ptr<ArchiveTurn> TryTake(const FileIdentity& archive, NoTurn* why = nullptr) = 0;
  // Waits for the turn (a window thread that waits keeps its windows painted).
  // Null only when the turn cannot be had at all.
  virtual std::unique_ptr<ArchiveTurn> Take(const FileIdentity& archive) = 0;
};

// No turn, and why: for implementations of TryTake.
std::unique_ptr<ArchiveTurn> RefuseTurn(NoTurn* why, NoTurn reason);

// The machine's own.
ArchiveLocks& PlatformArchiveLocks();

// The locks the programs' installs use: the platform's unless a test put
// others in place (null puts the platform's back).
ArchiveLocks& InstallLocks();
void SetInstallLocks(ArchiveLocks* locks);

}  // namespace host
