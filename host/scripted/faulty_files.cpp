/*
 * Wraps each file and replacement from the inner layer so every read, write, flush, commit and
 * close first advances a counter on the shared FaultyFiles, which says whether this is the
 * operation to break. The counters live in the owner, so numbering runs across all files opened
 * through one layer. Writes ask NextWriteFails before passing on and AfterWrite after.
 */
#include "host/scripted/faulty_files.h"

namespace host {

class FaultyFile final : public File {
 public:
  FaultyFile(FaultyFiles& owner, std::unique_ptr<File> inner) : owner_(owner), inner_(std::move(inner)) {}

  std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
    // The chosen read asks the inner file for half, e.g. 10 bytes becomes 5; every read is
    // counted, even one of size zero.
    if (owner_.NextReadIsShort()) size /= 2;
    return inner_->ReadAt(offset, data, size);
  }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
    if (owner_.NextWriteFails()) return false;
    const bool ok = inner_->WriteAt(offset, data, size);
    // Runs whatever the inner write returned, so a crash at this count is thrown after the bytes
    // are written and ok is never returned.
    owner_.AfterWrite();
    return ok;
  }
  bool Length(std::uint64_t* length) override { return inner_->Length(length); }
  // A failing count skips the inner Flush entirely.
  bool Flush() override { return !owner_.NextFlushFails() && inner_->Flush(); }
  bool Truncate(std::uint64_t length) override { return inner_->Truncate(length); }
  bool Close() override {
    // A repeated Close neither reaches the inner file nor counts.
    if (closed_) return true;
    closed_ = true;
    const bool closed = inner_->Close();
    // The inner file is closed before the count is checked, so a failed close still leaves it
    // closed.
    return !owner_.NextCloseFails() && closed;
  }

 private:
  FaultyFiles& owner_;
  std::unique_ptr<File> inner_;
  bool closed_ = false;
};

class FaultyReplacement final : public Replacement {
 public:
  FaultyReplacement(FaultyFiles& owner, std::unique_ptr<Replacement> inner) : owner_(owner), inner_(std::move(inner)) {}

  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
    if (owner_.NextWriteFails()) return false;
    const bool ok = inner_->WriteAt(offset, data, size);
    owner_.AfterWrite();
    return ok;
  }
  // The commit's push counts as a flush, once: a retried rename pushes nothing.
  OpenError Commit() override {
    if (!pushed_) {
      pushed_ = true;
      if (owner_.NextFlushFails()) failed_ = true;
    }
    // Once failed_ is set, every later Commit returns kOther without reaching the inner
    // replacement.
    return failed_ ? OpenError::kOther : inner_->Commit();
  }

 private:
  FaultyFiles& owner_;
  std::unique_ptr<Replacement> inner_;
  bool pushed_ = false;
  bool failed_ = false;
};

std::unique_ptr<File> FaultyFiles::Wrap(std::unique_ptr<File> file) {
  if (!file) return nullptr;
  return std::make_unique<FaultyFile>(*this, std::move(file));
}

std::unique_ptr<File> FaultyFiles::Open(const GbkText& path, OpenMode mode, OpenError* why) {
  return Wrap(inner().Open(path, mode, why));
}

std::unique_ptr<Replacement> FaultyFiles::StartReplacing(const GbkText& path) {
  std::unique_ptr<Replacement> file = inner().StartReplacing(path);
  if (!file) return nullptr;
  return std::make_unique<FaultyReplacement>(*this, std::move(file));
}

}  // namespace host
