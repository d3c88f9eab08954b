#include "host/scripted/refusing_files.h"

namespace host {

void RefusingFiles::DenyWriting(const GbkText& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  denied_.insert(path);
}

void RefusingFiles::HoldForWriting(const GbkText& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  held_.insert(path);
}

void RefusingFiles::Release(const GbkText& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  held_.erase(path);
}

OpenError RefusingFiles::Refusal(const GbkText& path) const {
  std::lock_guard<std::mutex> hold(mutex_);
  if (denied_.count(path) != 0) return OpenError::kAccessDenied;
  if (held_.count(path) != 0) return OpenError::kInUse;
  return OpenError::kNone;
}

std::unique_ptr<File> RefusingFiles::Open(const GbkText& path, OpenMode mode, OpenError* why) {
  const OpenError refusal = mode == OpenMode::kReadWrite ? Refusal(path) : OpenError::kNone;
  if (refusal != OpenError::kNone) {
    if (why != nullptr) *why = refusal;
    return nullptr;
  }
  return inner().Open(path, mode, why);
}

std::unique_ptr<Replacement> RefusingFiles::StartReplacing(const GbkText& path) {
  if (Refusal(path) != OpenError::kNone) return nullptr;
  return inner().StartReplacing(path);
}

}  // namespace host
