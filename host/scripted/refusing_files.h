// A file layer that refuses opens as a player's Windows does where Wine and
// POSIX do not: files the user may not write (a game under a protected folder
// without elevation, a file marked read-only), and files another program keeps
// open for writing while letting others only read them (a running game).
// Everything else passes to the inner layer.
#pragma once

#include <mutex>
#include <set>

#include "host/platform.h"

namespace host {

class RefusingFiles : public Files {
 public:
  explicit RefusingFiles(Files& inner) : inner_(inner) {}

  // Opens for writing fail as access denied; reading goes on.
  void DenyWriting(const GbkText& path);
  // Another program writes the file and shares it for reading only: opens for
  // writing fail as a sharing violation; reading goes on.
  void HoldForWriting(const GbkText& path);
  void Release(const GbkText& path);

  std::unique_ptr<File> Open(const GbkText& path, OpenMode mode, OpenError* why) override;
  OpenError Identify(const GbkText& path, FileIdentity* identity) override { return inner_.Identify(path, identity); }
  bool ReadWholeFile(const GbkText& path, std::string* bytes) override { return inner_.ReadWholeFile(path, bytes); }
  bool WriteWholeFile(const GbkText& path, const std::string& bytes) override;
  using Files::ReplaceWholeFile;
  bool ReplaceWholeFile(const GbkText& path, const std::vector<std::string_view>& parts) override;
  std::unique_ptr<Replacement> StartReplacing(const GbkText& path) override;

 private:
  // The reason an open for writing of `path` is refused, or kNone.
  OpenError Refusal(const GbkText& path) const;

  Files& inner_;
  mutable std::mutex mutex_;
  std::set<GbkText> denied_;
  std::set<GbkText> held_;
};

}  // namespace host
