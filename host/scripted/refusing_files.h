// A file layer that refuses as a player's Windows does where Wine and POSIX do
// not: files the user may not write (a game under a protected folder without
// elevation, a share refused over the network), files marked read-only or on
// write-protected media, files another program keeps open for writing while
// letting others only read them (a running game, or a virus scanner for a
// moment), and files whose identity the file system cannot give. Each refusal
// is a Windows error code, read by the platform layer's own rule
// (OpenErrorOfWindows). Everything else passes to the inner layer.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "host/scripted/forwarding_files.h"

namespace host {

class RefusingFiles : public ForwardingFiles {
 public:
  static constexpr int kUntilReleased = -1;

  explicit RefusingFiles(Files& inner) : ForwardingFiles(inner) {}

  // Opens of `path` for writing, and renames over it, fail as Windows fails
  // them with `code`, the file's attributes then being `attributes`; the next
  // `times` attempts, or all until Release. Reading goes on.
  void RefuseWriting(const GbkText& path, std::uint32_t code,
                     std::uint32_t attributes = windows_code::kAttributeNormal, int times = kUntilReleased);
  // The user may write neither the file nor its folder: no new file is made
  // beside it either.
  void DenyWriting(const GbkText& path);
  // Another program writes the file and shares it for reading only.
  void HoldForWriting(const GbkText& path, int times = kUntilReleased) {
    RefuseWriting(path, windows_code::kSharingViolation, windows_code::kAttributeNormal, times);
  }
  void Release(const GbkText& path);
  // The file opens, but the file system gives no identity for it.
  void HideIdentity(const GbkText& path);

  // The attempts refused so far for `path`.
  int refused(const GbkText& path) const;

  std::unique_ptr<File> Open(const GbkText& path, OpenMode mode, OpenError* why) override;
  OpenError Identify(const GbkText& path, FileIdentity* identity) override;
  std::unique_ptr<Replacement> StartReplacing(const GbkText& path) override;

 private:
  friend class RefusingReplacement;
  struct Refusal {
    std::uint32_t code;
    std::uint32_t attributes;
    int times;  // attempts still refused, or kUntilReleased
    bool folder_too;
  };
  // Why this attempt to write `path` is refused, or kNone; counts it.
  OpenError NextAttempt(const GbkText& path);

  mutable std::mutex mutex_;
  std::map<GbkText, Refusal> refusals_;
  std::map<GbkText, int> refused_;
  std::set<GbkText> hidden_;
};

}  // namespace host
