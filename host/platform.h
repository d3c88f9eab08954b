// Files as the programs open them. Paths are GBK bytes with "\" as the
// separator; the one implementation (platform_files.cpp) holds the OS split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/text.h"

namespace host {

// Why a file could not be opened (or replaced).
enum class OpenError : std::uint8_t {
  kNone,
  kMissing,         // no file there, or no such folder
  kAccessDenied,    // the user may not open it so: a protected folder, a share refused over the network
  kReadOnly,        // the file is marked read-only (as files copied from a disc are)
  kWriteProtected,  // the medium refuses every write
  kInUse,           // another program holds it in a way that refuses this open
  kOther,           // a folder, a name the system refuses, anything else
};

// The Windows error codes and file attributes the file layer tells apart.
// Test layers that refuse as a player's Windows does use them too, so that
// one rule (OpenErrorOfWindows) says what each refusal means.
namespace windows_code {
constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kPathNotFound = 3;
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kWriteProtect = 19;
constexpr std::uint32_t kSharingViolation = 32;
constexpr std::uint32_t kLockViolation = 33;
constexpr std::uint32_t kBadNetPath = 53;
constexpr std::uint32_t kNetworkAccessDenied = 65;
constexpr std::uint32_t kBadNetName = 67;
constexpr std::uint32_t kAttributeReadOnly = 0x1;
constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kAttributeNormal = 0x80;
constexpr std::uint32_t kNoAttributes = 0xFFFFFFFF;  // no file, or they could not be read
}  // namespace windows_code

// What a refused CreateFile or MoveFileEx means, from GetLastError's code and
// the attributes of the file it named.
OpenError OpenErrorOfWindows(std::uint32_t code, std::uint32_t attributes);

// An open file. Every call reports failure instead of throwing.
class File {
 public:
  virtual ~File() = default;

  // Reads up to `size` bytes at `offset`; answers how many were read (fewer at
  // the end of the file, 0 past it or on an error).
  virtual std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) = 0;
  // Writes all `size` bytes at `offset`, growing the file when it lies past the
  // end. False when not every byte was written.
  virtual bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
  // The file's length in bytes; false on an error.
  virtual bool Length(std::uint64_t* length) = 0;
  // Pushes what was written to the disk; false on an error.
  virtual bool Flush() = 0;
  // Cuts the file back to `length` bytes (never grows it); false on an error.
  virtual bool Truncate(std::uint64_t length) = 0;
  // Closes the file (the destructor closes too); false when closing reported an
  // error. Later calls do nothing and answer true.
  virtual bool Close() = 0;
};

// A file written in place of another and put there only once complete: the
// bytes go to a new file beside the target, under a name that no file had
// (created exclusively, and not shared while it is written), which Commit
// renames over the target. Dropped without a commit, or when the commit fails,
// that new file is removed, and only it: any file at the target, and any other
// file beside it, stays as it was.
class Replacement {
 public:
  virtual ~Replacement() = default;
  // As File::WriteAt, in the new file.
  virtual bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
  // Pushes the new file to the disk, then renames it over the target; kNone
  // when done. A refused rename says why (another program may hold the target
  // for a moment) and keeps the new file, complete: Commit may be called
  // again, and then only renames. When pushing the file fails it answers
  // kOther, as every later call does.
  virtual OpenError Commit() = 0;
};

// Which file a path names, the same through every spelling of it (letter
// case, short names, links, a drive letter mapped to a folder, a UNC path):
// the volume's serial number and the file's index on it.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
  bool operator<(const FileIdentity& other) const {
    return volume != other.volume ? volume < other.volume : index < other.index;
  }
};

enum class OpenMode : std::uint8_t {
  kRead,       // reading only; others may read and write the file meanwhile
  kReadWrite,  // reading and writing; others may only read it meanwhile
};

class Files {
 public:
  virtual ~Files() = default;

  // Opens an existing file (never creates one). Null when it cannot be opened
  // so, and *why (when given) says why. kReadWrite lets no other writer in
  // while the file is open, and is refused (kInUse) while another program
  // writes it; writes to a file opened kRead fail.
  virtual std::unique_ptr<File> Open(const GbkText& path, OpenMode mode, OpenError* why) = 0;
  std::unique_ptr<File> OpenForReading(const GbkText& path) { return Open(path, OpenMode::kRead, nullptr); }
  std::unique_ptr<File> OpenForWriting(const GbkText& path) { return Open(path, OpenMode::kReadWrite, nullptr); }
  // The identity of the existing file at `path`, read through a handle opened
  // for reading that shares everything, so that no holder refuses it.
  virtual OpenError Identify(const GbkText& path, FileIdentity* identity) = 0;
  // A file written in place of the one at `path`, taking its place only once
  // complete (Replacement); null when the new file cannot be created.
  virtual std::unique_ptr<Replacement> StartReplacing(const GbkText& path) = 0;
};

// The machine's own file system.
Files& PlatformFiles();

// Makes the next flush or close of any file of the platform layer fail where
// the system call's answer is taken, on this thread, as a full disk would:
// tests see what a Replacement or an install does with it. Set while it lives.
class PlatformFaultForTests {
 public:
  enum Call { kFlush, kClose };
  explicit PlatformFaultForTests(Call call);
  ~PlatformFaultForTests();
  PlatformFaultForTests(const PlatformFaultForTests&) = delete;
  PlatformFaultForTests& operator=(const PlatformFaultForTests&) = delete;
};

// A program path as this system's file functions take it: unchanged on
// Windows; on POSIX, where only tests run, "\" separators become "/" (a GBK
// trail byte 0x5C stays).
std::string NativePath(const GbkText& path);

}  // namespace host
