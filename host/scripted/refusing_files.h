// A file layer that refuses opens as a player's Windows does where Wine and
// POSIX do not: files the user may not write (a game under a protected folder
// without elevation, a file marked read-only), and files another program keeps
// open for writing while letting others only read them (a running game).
// Everything else passes to the inner layer.
#pragma once

#include <mutex>
#include <set>

#include "host/scripted/forwarding_files.h"

namespace host {

class RefusingFiles : public ForwardingFiles {
 public:
  explicit RefusingFiles(Files& inner) : ForwardingFiles(inner) {}

  // Opens for writing fail as access denied; reading goes on.
  void DenyWriting(const GbkText& path);
  // Another program writes the file and shares it for reading only: opens for
  // writing fail as a sharing violation; reading goes on.
  void HoldForWriting(const GbkText& path);
  void Release(const GbkText& path);

  std::unique_ptr<File> Open(const GbkText& path, OpenMode mode, OpenError* why) override;
  std::unique_ptr<Replacement> StartReplacing(const GbkText& path) override;

 private:
  // The reason an open for writing of `path` is refused, or kNone.
  OpenError Refusal(const GbkText& path) const;

  mutable std::mutex mutex_;
  std::set<GbkText> denied_;
  std::set<GbkText> held_;
};

}  // namespace host
