/*
 * Keeps per-path refusals under one mutex and checks them before forwarding. Read-write opens and
 * replacement commits call NextAttempt, which spends one refused attempt and maps the stored
 * Windows code through OpenErrorOfWindows; reads never check it. Identify fails for hidden paths.
 * StartReplacing yields null only when the refusal covers the folder too. A replacement keeps its
 * target path, so commits are refused and counted against the same entry as opens.
 */
#include "host/scripted/refusing_files.h"

#include <utility>

namespace host {

// Refuses the rename over the target while the target's refusal lasts; the
// new file stays, as the platform's does, for the next commit.
class RefusingReplacement final : public Replacement {
 public:
  RefusingReplacement(RefusingFiles& owner, GbkText target, std::unique_ptr<Replacement> inner)
      : owner_(owner), target_(std::move(target)), inner_(std::move(inner)) {}

  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
    return inner_->WriteAt(offset, data, size);
  }
  OpenError Commit() override {
    const OpenError refusal = owner_.NextAttempt(target_);
    return refusal != OpenError::kNone ? refusal : inner_->Commit();
  }

 private:
  RefusingFiles& owner_;
  GbkText target_;
  std::unique_ptr<Replacement> inner_;
};

void RefusingFiles::RefuseWriting(const GbkText& path, std::uint32_t code, std::uint32_t attributes, int times) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Replaces any earlier refusal for the path and restarts its count; the tally in refused_ is
  // kept.
  refusals_[path] = {code, attributes, times, false};
}

void RefusingFiles::DenyWriting(const GbkText& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  // folder_too marks the only refusal that also stops StartReplacing.
  refusals_[path] = {windows_code::kAccessDenied, windows_code::kAttributeNormal, kUntilReleased, true};
}

void RefusingFiles::Release(const GbkText& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  refusals_.erase(path);
}

void RefusingFiles::HideIdentity(const GbkText& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  hidden_.insert(path);
}

int RefusingFiles::refused(const GbkText& path) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto it = refused_.find(path);
  return it == refused_.end() ? 0 : it->second;
}

OpenError RefusingFiles::NextAttempt(const GbkText& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto it = refusals_.find(path);
  // A spent count lets attempts through but keeps the entry until Release. kUntilReleased (-1) is
  // never decremented, so it refuses every time. With times 2, the third attempt passes.
  if (it == refusals_.end() || it->second.times == 0) return OpenError::kNone;
  if (it->second.times > 0) --it->second.times;
  ++refused_[path];
  return OpenErrorOfWindows(it->second.code, it->second.attributes);
}

std::unique_ptr<File> RefusingFiles::Open(const GbkText& path, OpenMode mode, OpenError* why) {
  // Only read-write opens are checked and counted.
  const OpenError refusal = mode == OpenMode::kReadWrite ? NextAttempt(path) : OpenError::kNone;
  if (refusal != OpenError::kNone) {
    // why is written only when the caller passed one.
    if (why != nullptr) *why = refusal;
    return nullptr;
  }
  return inner().Open(path, mode, why);
}

OpenError RefusingFiles::Identify(const GbkText& path, FileIdentity* identity) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (hidden_.count(path) != 0) return OpenError::kOther;
  }
  // The lock is released before the inner layer is called.
  return inner().Identify(path, identity);
}

std::unique_ptr<Replacement> RefusingFiles::StartReplacing(const GbkText& path) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto it = refusals_.find(path);
    // Other refusals still let the new file be made; they refuse only at its Commit.
    if (it != refusals_.end() && it->second.folder_too) return nullptr;
  }
  std::unique_ptr<Replacement> file = inner().StartReplacing(path);
  if (!file) return nullptr;
  return std::make_unique<RefusingReplacement>(*this, path, std::move(file));
}

}  // namespace host
