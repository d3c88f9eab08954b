// The file layer on both systems. Windows takes the GBK path through the ANSI
// functions, which follow the system code page (936 on the programs'
// machines); POSIX, where only the tests run, takes the bytes as they are after
// turning the programs' "\" separators into "/".
#include "host/platform.h"

#include <algorithm>
#include <limits>
#include <utility>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

namespace host {
namespace {

// One system call moves at most this much, so counts fit every API's type.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
// Names tried for a replacement's new file before giving up.
constexpr int kTempNameAttempts = 1000;

// The call PlatformFaultForTests breaks next on its thread, if any.
thread_local int t_fault = -1;
bool Faulted(PlatformFaultForTests::Call call) {
  if (t_fault != call) return false;
  t_fault = -1;
  return true;
}

#ifdef _WIN32

using Handle = HANDLE;
const Handle kNoHandle = INVALID_HANDLE_VALUE;

static_assert(windows_code::kFileNotFound == ERROR_FILE_NOT_FOUND && windows_code::kPathNotFound == ERROR_PATH_NOT_FOUND &&
                  windows_code::kAccessDenied == ERROR_ACCESS_DENIED && windows_code::kWriteProtect == ERROR_WRITE_PROTECT &&
                  windows_code::kSharingViolation == ERROR_SHARING_VIOLATION &&
                  windows_code::kLockViolation == ERROR_LOCK_VIOLATION && windows_code::kBadNetPath == ERROR_BAD_NETPATH &&
                  windows_code::kNetworkAccessDenied == ERROR_NETWORK_ACCESS_DENIED &&
                  windows_code::kBadNetName == ERROR_BAD_NET_NAME,
              "the error codes the file layer tells apart");
static_assert(windows_code::kAttributeReadOnly == FILE_ATTRIBUTE_READONLY &&
                  windows_code::kAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY &&
                  windows_code::kAttributeNormal == FILE_ATTRIBUTE_NORMAL &&
                  windows_code::kNoAttributes == INVALID_FILE_ATTRIBUTES,
              "the attributes the file layer tells apart");

OpenError ErrorOfOpen(const GbkText& path, DWORD error) {
  // The attributes are read only when they can tell an access denied apart.
  return OpenErrorOfWindows(error, error == ERROR_ACCESS_DENIED ? GetFileAttributesA(path.c_str()) : INVALID_FILE_ATTRIBUTES);
}

// An existing file: reading shares everything; reading and writing lets
// others only read, so that neither a second install nor a running game
// writes the file meanwhile.
Handle OpenExistingFile(const GbkText& path, OpenMode mode, OpenError* why) {
  const bool write = mode == OpenMode::kReadWrite;
  const Handle h = CreateFileA(path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                               write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  *why = h == kNoHandle ? ErrorOfOpen(path, GetLastError()) : OpenError::kNone;
  return h;
}
OpenError IdentityOf(const GbkText& path, FileIdentity* identity) {
  const Handle h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == kNoHandle) return ErrorOfOpen(path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!known) return OpenError::kOther;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return OpenError::kNone;
}
// A file of a name nothing has yet, not shared while it is written. *taken
// tells a name in use (a file or a folder) from any other failure.
Handle CreateNew(const GbkText& path, bool* taken) {
  const Handle h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = h == kNoHandle ? GetLastError() : ERROR_SUCCESS;
  *taken = h == kNoHandle && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                              GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES);
  return h;
}

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// One transfer of at most kMaxChunk bytes; answers the count moved, -1 on error.
long long ReadSome(Handle h, std::uint64_t offset, void* data, std::size_t size) {
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  if (!ReadFile(h, data, static_cast<DWORD>(size), &got, &at))
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return got;
}
long long WriteSome(Handle h, std::uint64_t offset, const void* data, std::size_t size) {
  OVERLAPPED at = At(offset);
  DWORD put = 0;
  if (!WriteFile(h, data, static_cast<DWORD>(size), &put, &at)) return -1;
  return put;
}
bool HandleLength(Handle h, std::uint64_t* length) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) return false;
  *length = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}
bool FlushHandle(Handle h) { return FlushFileBuffers(h) != 0 && !Faulted(PlatformFaultForTests::kFlush); }
bool CloseTheHandle(Handle h) { return CloseHandle(h) != 0 && !Faulted(PlatformFaultForTests::kClose); }
bool TruncateHandle(Handle h, std::uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  return SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0;
}
OpenError RenameReplacing(const GbkText& from, const GbkText& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return OpenError::kNone;
  return ErrorOfOpen(to, GetLastError());
}
void RemoveFile(const GbkText& path) { DeleteFileA(path.c_str()); }

#else

using Handle = int;
const Handle kNoHandle = -1;

OpenError ErrorOfOpen(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return OpenError::kMissing;
    case EACCES:
    case EPERM:
      return OpenError::kAccessDenied;
    case EROFS:
      return OpenError::kWriteProtected;
    case EBUSY:
    case ETXTBSY:
      return OpenError::kInUse;
    default:
      return OpenError::kOther;
  }
}

// Sharing is the Windows programs' business; here, where only tests run, a
// file is opened as the mode asks and a folder is refused.
Handle OpenExistingFile(const GbkText& path, OpenMode mode, OpenError* why) {
  const Handle h = open(NativePath(path).c_str(), (mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (h < 0) {
    *why = ErrorOfOpen(errno);
    return kNoHandle;
  }
  struct stat st;
  if (fstat(h, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(h);
    *why = OpenError::kOther;
    return kNoHandle;
  }
  *why = OpenError::kNone;
  return h;
}
OpenError IdentityOf(const GbkText& path, FileIdentity* identity) {
  OpenError why;
  const Handle h = OpenExistingFile(path, OpenMode::kRead, &why);
  if (h == kNoHandle) return why;
  struct stat st;
  const bool known = fstat(h, &st) == 0;
  close(h);
  if (!known) return OpenError::kOther;
  identity->volume = static_cast<std::uint64_t>(st.st_dev);
  identity->index = static_cast<std::uint64_t>(st.st_ino);
  return OpenError::kNone;
}
Handle CreateNew(const GbkText& path, bool* taken) {
  const Handle h = open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  *taken = h == kNoHandle && errno == EEXIST;
  return h;
}

long long ReadSome(Handle h, std::uint64_t offset, void* data, std::size_t size) {
  for (;;) {
    const ssize_t got = pread(h, data, size, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}
long long WriteSome(Handle h, std::uint64_t offset, const void* data, std::size_t size) {
  for (;;) {
    const ssize_t put = pwrite(h, data, size, static_cast<off_t>(offset));
    if (put >= 0) return put;
    if (errno != EINTR) return -1;
  }
}
bool HandleLength(Handle h, std::uint64_t* length) {
  struct stat st;
  if (fstat(h, &st) != 0) return false;
  *length = static_cast<std::uint64_t>(st.st_size);
  return true;
}
bool FlushHandle(Handle h) { return fsync(h) == 0 && !Faulted(PlatformFaultForTests::kFlush); }
bool CloseTheHandle(Handle h) { return close(h) == 0 && !Faulted(PlatformFaultForTests::kClose); }
bool TruncateHandle(Handle h, std::uint64_t length) {
  for (;;) {
    if (ftruncate(h, static_cast<off_t>(length)) == 0) return true;
    if (errno != EINTR) return false;
  }
}
OpenError RenameReplacing(const GbkText& from, const GbkText& to) {
  return rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0 ? OpenError::kNone : ErrorOfOpen(errno);
}
void RemoveFile(const GbkText& path) { unlink(NativePath(path).c_str()); }

#endif

std::size_t ReadAll(Handle h, std::uint64_t offset, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const long long got = ReadSome(h, offset + done, p + done, std::min(size - done, kMaxChunk));
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool WriteAll(Handle h, std::uint64_t offset, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const long long put = WriteSome(h, offset + done, p + done, std::min(size - done, kMaxChunk));
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

class PlatformFile final : public File {
 public:
  explicit PlatformFile(Handle h) : handle_(h) {}
  ~PlatformFile() override { Close(); }
  PlatformFile(const PlatformFile&) = delete;
  PlatformFile& operator=(const PlatformFile&) = delete;

  std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
    return handle_ == kNoHandle ? 0 : ReadAll(handle_, offset, data, size);
  }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
    return handle_ != kNoHandle && WriteAll(handle_, offset, data, size);
  }
  bool Length(std::uint64_t* length) override { return handle_ != kNoHandle && HandleLength(handle_, length); }
  bool Flush() override { return handle_ != kNoHandle && FlushHandle(handle_); }
  bool Truncate(std::uint64_t length) override {
    std::uint64_t now = 0;
    if (handle_ == kNoHandle || !HandleLength(handle_, &now)) return false;
    return length >= now || TruncateHandle(handle_, length);
  }
  bool Close() override {
    if (handle_ == kNoHandle) return true;
    const bool ok = CloseTheHandle(handle_);
    handle_ = kNoHandle;
    return ok;
  }

 private:
  Handle handle_;
};

// The new file is one this replacement created itself, so it is the only file
// it ever removes.
class PlatformReplacement final : public Replacement {
 public:
  PlatformReplacement(GbkText path, GbkText temp, Handle h) : path_(std::move(path)), temp_(std::move(temp)), file_(h) {}
  ~PlatformReplacement() override {
    if (state_ == State::kCommitted) return;
    file_.Close();
    RemoveFile(temp_);
  }
  PlatformReplacement(const PlatformReplacement&) = delete;
  PlatformReplacement& operator=(const PlatformReplacement&) = delete;

  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
    return file_.WriteAt(offset, data, size);
  }
  OpenError Commit() override {
    if (state_ == State::kWriting) {
      bool pushed = file_.Flush();
      pushed = file_.Close() && pushed;
      state_ = pushed ? State::kPushed : State::kPushFailed;
    }
    if (state_ == State::kPushFailed) return OpenError::kOther;
    if (state_ == State::kCommitted) return OpenError::kNone;
    const OpenError why = RenameReplacing(temp_, path_);
    if (why == OpenError::kNone) state_ = State::kCommitted;
    return why;
  }

 private:
  GbkText path_;
  GbkText temp_;
  PlatformFile file_;
  // kPushed: flushed and closed without an error, the rename still to do.
  enum class State : std::uint8_t { kWriting, kPushed, kPushFailed, kCommitted } state_ = State::kWriting;
};

class PlatformFileSystem final : public Files {
 public:
  std::unique_ptr<File> Open(const GbkText& path, OpenMode mode, OpenError* why) override {
    OpenError error = OpenError::kNone;
    const Handle h = OpenExistingFile(path, mode, &error);
    if (why != nullptr) *why = error;
    if (h == kNoHandle) return nullptr;
    return std::make_unique<PlatformFile>(h);
  }

  OpenError Identify(const GbkText& path, FileIdentity* identity) override { return IdentityOf(path, identity); }

  // path + ".tmp", or path + ".1.tmp", ".2.tmp" and so on when a file of that
  // name is there already (the user's own, or one left by a killed run): such
  // a file is never opened, truncated or removed.
  std::unique_ptr<Replacement> StartReplacing(const GbkText& path) override {
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
      GbkText temp = path + (attempt == 0 ? GbkText() : "." + std::to_string(attempt)) + ".tmp";
      bool taken = false;
      const Handle h = CreateNew(temp, &taken);
      if (h != kNoHandle) return std::make_unique<PlatformReplacement>(path, std::move(temp), h);
      if (!taken) return nullptr;
    }
    return nullptr;
  }
};

}  // namespace

OpenError OpenErrorOfWindows(std::uint32_t code, std::uint32_t attributes) {
  namespace w = windows_code;
  switch (code) {
    case w::kFileNotFound:
    case w::kPathNotFound:
    case w::kBadNetPath:
    case w::kBadNetName:
      return OpenError::kMissing;
    case w::kAccessDenied:
      if (attributes == w::kNoAttributes) return OpenError::kAccessDenied;
      // A folder opened as a file is refused the same way.
      if ((attributes & w::kAttributeDirectory) != 0) return OpenError::kOther;
      // Refused to administrators too: running elevated cannot help.
      if ((attributes & w::kAttributeReadOnly) != 0) return OpenError::kReadOnly;
      return OpenError::kAccessDenied;
    case w::kNetworkAccessDenied:
      return OpenError::kAccessDenied;
    case w::kWriteProtect:
      return OpenError::kWriteProtected;
    case w::kSharingViolation:
    case w::kLockViolation:
      return OpenError::kInUse;
    default:
      return OpenError::kOther;
  }
}

#ifdef _WIN32
std::string NativePath(const GbkText& path) { return path; }
#else
// "\" is a separator only where it is a character of its own: a GBK trail byte
// 0x5C stays.
std::string NativePath(const GbkText& path) {
  std::string out = path;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) >= 0x80) {
      ++i;
    } else if (out[i] == '\\') {
      out[i] = '/';
    }
  }
  return out;
}
#endif

Files& PlatformFiles() {
  static PlatformFileSystem files;
  return files;
}

PlatformFaultForTests::PlatformFaultForTests(Call call) { t_fault = call; }
PlatformFaultForTests::~PlatformFaultForTests() { t_fault = -1; }

}  // namespace host
