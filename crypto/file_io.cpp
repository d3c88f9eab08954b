// The one place of the library with platform headers: the files of the file
// and digest commands, with the Win32 and POSIX versions side by side.
#include "crypto/file_io.h"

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
#endif

#include <atomic>

namespace crypto {
namespace {

// Each failure of the classes below throws FileError with one of these four texts: opening an
// input, creating an output, reading (size included), and writing (flush and close included).
constexpr char kOpenFailed[] = "Cannot open file";
constexpr char kCreateFailed[] = "Cannot create file";
constexpr char kReadFailed[] = "Stream read error";
constexpr char kWriteFailed[] = "Stream write error";

// A null path reaches the system as the empty text, so the call gets a string and fails as for a
// missing file.
const char* OrEmpty(const char* path) { return path == nullptr ? "" : path; }

// While the read fault holds this value it is off: with the bad byte at 2^64 - 1, ShortOfFault
// leaves every count as it is and ReachesFault is never true.
constexpr std::uint64_t kNoFault = ~std::uint64_t{0};
// Shared by every file of the process; only the test guards at the end write them, and the
// platform reads, flushes and closes below consult them.
std::atomic<std::uint64_t> g_read_fault{kNoFault};
std::atomic<bool> g_flush_fails{false};
std::atomic<bool> g_close_fails{false};

// The bad byte of ReadFaultForTests, for the platform reads below: a read
// stops short of it, and one that hands it back fails, as the system answers
// a read over a bad sector.
std::uint64_t ShortOfFault(std::uint64_t position, std::uint64_t n) {
  // Example: bad byte 100, a read of 50 at position 90 is cut to 10 and succeeds; the next read
  // starts at 100, is not cut, and fails in ReachesFault.
  const std::uint64_t bad = g_read_fault.load(std::memory_order_relaxed);
  return position < bad && n > bad - position ? bad - position : n;
}
bool ReachesFault(std::uint64_t position, std::uint64_t got) {
  // A read that returns nothing is end of file, not a fault, so a file that ends before the bad
  // byte reads to its end as usual.
  return got > 0 && position + got > g_read_fault.load(std::memory_order_relaxed);
}

#ifdef _WIN32

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t FromHandle(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }
// The value CreateFileA returns on failure, which the constructors compare against.
const std::intptr_t kNoHandle = FromHandle(INVALID_HANDLE_VALUE);

// ReadFile, FlushFileBuffers and CloseHandle, each failing as the system
// reports a failure when a test puts a fault there.
BOOL SystemRead(HANDLE h, std::uint8_t* p, DWORD n, DWORD* got, std::uint64_t position) {
  n = static_cast<DWORD>(ShortOfFault(position, n));
  if (!ReadFile(h, p, n, got, nullptr)) return FALSE;
  // Bytes were read but the fault lies among them: none are handed back, and ERROR_CRC stands for
  // the system's bad-data answer.
  if (!ReachesFault(position, *got)) return TRUE;
  *got = 0;
  SetLastError(ERROR_CRC);
  return FALSE;
}
BOOL SystemFlush(HANDLE h) {
  if (!FlushFileBuffers(h)) return FALSE;
  // The fault is put in only after a real flush succeeded, so a real failure keeps its own error.
  if (!g_flush_fails.load()) return TRUE;
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}
BOOL SystemClose(HANDLE h) {
  if (!CloseHandle(h)) return FALSE;
  if (!g_close_fails.load()) return TRUE;
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

// kNone shares nothing, so any other open handle makes the open fail; kReaders, and any value not
// matched, allows other readers only.
DWORD ShareMode(FileSharing sharing) {
  switch (sharing) {
    case FileSharing::kNone:
      return 0;
    case FileSharing::kReadersAndWriters:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
    case FileSharing::kReaders:
      break;
  }
  return FILE_SHARE_READ;
}

#else

// What open() returns on failure.
const std::intptr_t kNoHandle = -1;
int AsFd(std::intptr_t h) { return static_cast<int>(h); }

// read(), fsync() and close(), each failing as the system reports a failure
// when a test puts a fault there.
ssize_t SystemRead(int fd, std::uint8_t* p, std::size_t n, std::uint64_t position) {
  n = static_cast<std::size_t>(ShortOfFault(position, n));
  const ssize_t got = read(fd, p, n);
  // A real read error is returned as read() left it, errno included.
  if (got < 0 || !ReachesFault(position, static_cast<std::uint64_t>(got))) return got;
  errno = EIO;
  return -1;
}
int SystemFlush(int fd) {
  if (fsync(fd) != 0) return -1;
  if (!g_flush_fails.load()) return 0;
  errno = ENOSPC;
  return -1;
}
int SystemClose(int fd) {
  if (close(fd) != 0) return -1;
  if (!g_close_fails.load()) return 0;
  errno = ENOSPC;
  return -1;
}

#endif

}  // namespace

#ifdef _WIN32

// True only for something that exists and is not a directory.
bool IsExistingFile(const char* path) noexcept {
  const DWORD attributes = GetFileAttributesA(OrEmpty(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

InputFile::InputFile(const char* path, FileSharing sharing)
    : handle_(FromHandle(CreateFileA(OrEmpty(path), GENERIC_READ, ShareMode(sharing), nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr))) {
  // The constructor throws rather than leave an object without a handle, which is why the
  // destructor closes without checking.
  if (handle_ == kNoHandle) throw FileError(kOpenFailed);
}

InputFile::~InputFile() { CloseHandle(AsHandle(handle_)); }

std::uint64_t InputFile::Size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(handle_), &size)) throw FileError(kReadFailed);
  return static_cast<std::uint64_t>(size.QuadPart);
}

// Loops until n bytes or end of file, so fewer than n come back only at the end; position_ follows
// the reads for the fault check.
std::uint32_t InputFile::Read(void* buffer, std::uint32_t n) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::uint32_t total = 0;
  while (total < n) {
    DWORD got = 0;
    if (!SystemRead(AsHandle(handle_), p + total, n - total, &got, position_)) throw FileError(kReadFailed);
    if (got == 0) break;
    total += got;
    position_ += got;
  }
  return total;
}

bool InputFile::IsSameFileAs(const char* path) const noexcept {
  // No access rights asked for, so the source's sharing mode does not refuse
  // the open; backup semantics let a directory open too.
  const HANDLE other = CreateFileA(OrEmpty(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A path that cannot be opened, a missing one among them, counts as another file.
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  // The same volume and file index mean the same file, whatever path or link reaches it.
  const bool same = GetFileInformationByHandle(AsHandle(handle_), &a) && GetFileInformationByHandle(other, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                    a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(other);
  return same;
}

OutputFile::OutputFile(const char* path)
    : handle_(FromHandle(CreateFileA(OrEmpty(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr))) {
  if (handle_ == kNoHandle) throw FileError(kCreateFailed);
}

OutputFile::~OutputFile() {
  if (handle_ != kNoHandle) CloseHandle(AsHandle(handle_));
}

void OutputFile::Close() {
  const HANDLE h = AsHandle(handle_);
  // Cleared before flushing, so the destructor closes nothing a second time when Close throws.
  handle_ = kNoHandle;
  // A device (NUL, a console) keeps nothing to put on a disk.
  const bool flushed = GetFileType(h) != FILE_TYPE_DISK || SystemFlush(h);
  // The handle is closed even after a failed flush; either failure throws.
  const bool closed = SystemClose(h);
  if (!flushed || !closed) throw FileError(kWriteFailed);
}

void OutputFile::Write(const void* buffer, std::uint32_t n) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  while (n > 0) {
    DWORD put = 0;
    // A write that puts nothing counts as a failure, as the loop would otherwise never end.
    if (!WriteFile(AsHandle(handle_), p, n, &put, nullptr) || put == 0) throw FileError(kWriteFailed);
    p += put;
    n -= put;
  }
}

#else

bool IsExistingFile(const char* path) noexcept {
  struct stat st;
  return stat(OrEmpty(path), &st) == 0 && S_ISREG(st.st_mode);
}

InputFile::InputFile(const char* path, FileSharing /*sharing*/)
    : handle_(open(OrEmpty(path), O_RDONLY | O_CLOEXEC)) {
  struct stat st;
  // open() can succeed on a directory or a device; anything but a regular file is closed and
  // reported as not opened.
  if (handle_ >= 0 && (fstat(AsFd(handle_), &st) != 0 || !S_ISREG(st.st_mode))) {
    close(AsFd(handle_));
    handle_ = kNoHandle;
  }
  if (handle_ == kNoHandle) throw FileError(kOpenFailed);
}

InputFile::~InputFile() { close(AsFd(handle_)); }

std::uint64_t InputFile::Size() const {
  struct stat st;
  if (fstat(AsFd(handle_), &st) != 0) throw FileError(kReadFailed);
  return static_cast<std::uint64_t>(st.st_size);
}

std::uint32_t InputFile::Read(void* buffer, std::uint32_t n) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::uint32_t total = 0;
  while (total < n) {
    const ssize_t got = SystemRead(AsFd(handle_), p + total, n - total, position_);
    // An interrupted read is retried, not reported.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError(kReadFailed);
    if (got == 0) break;
    total += static_cast<std::uint32_t>(got);
    position_ += static_cast<std::uint64_t>(got);
  }
  return total;
}

bool InputFile::IsSameFileAs(const char* path) const noexcept {
  struct stat a, b;
  return fstat(AsFd(handle_), &a) == 0 && stat(OrEmpty(path), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

OutputFile::OutputFile(const char* path)
    : handle_(open(OrEmpty(path), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
  if (handle_ == kNoHandle) throw FileError(kCreateFailed);
}

OutputFile::~OutputFile() {
  if (handle_ != kNoHandle) close(AsFd(handle_));
}

void OutputFile::Close() {
  const int fd = AsFd(handle_);
  handle_ = kNoHandle;
  // EINVAL: a device or a pipe, which keeps nothing to put on a disk.
  const bool flushed = SystemFlush(fd) == 0 || errno == EINVAL;
  const bool closed = SystemClose(fd) == 0;
  if (!flushed || !closed) throw FileError(kWriteFailed);
}

void OutputFile::Write(const void* buffer, std::uint32_t n) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  while (n > 0) {
    const ssize_t put = write(AsFd(handle_), p, n);
    if (put < 0 && errno == EINTR) continue;
    // As on Windows, a write of nothing is a failure and ends the loop.
    if (put <= 0) throw FileError(kWriteFailed);
    p += put;
    n -= static_cast<std::uint32_t>(put);
  }
}

#endif

// One fault for the whole process while the guard lives; its destructor turns it off, whatever
// offset a nested guard set.
ReadFaultForTests::ReadFaultForTests(std::uint64_t offset) { g_read_fault.store(offset); }
ReadFaultForTests::~ReadFaultForTests() { g_read_fault.store(kNoFault); }

// The step picks whether flush or close fails; both platforms' Close then throws kWriteFailed, and
// the destructor clears both.
CloseFaultForTests::CloseFaultForTests(Step step) { (step == Step::kFlush ? g_flush_fails : g_close_fails).store(true); }
CloseFaultForTests::~CloseFaultForTests() {
  g_flush_fails.store(false);
  g_close_fails.store(false);
}

// An input file never writes and an output file never reads: each refuses with the matching
// FileError.
void InputFile::Write(const void*, std::uint32_t) { throw FileError(kWriteFailed); }
std::uint32_t OutputFile::Read(void*, std::uint32_t) { throw FileError(kReadFailed); }

}  // namespace crypto
