// Files for the file and digest commands. A path is the command's GBK text:
// Windows takes it through the ANSI functions (which follow the system code
// page, 936 on the programs' machines), POSIX takes the bytes as they are. A
// null path is the empty one. Every failure raises FileError; the commands
// catch it.
#pragma once

#include <cstdint>

#include "crypto/errors.h"
#include "crypto/stream.h"

namespace crypto {

class FileError : public Exception {
  using Exception::Exception;
};

// True when a regular file exists at the path (a directory does not count).
// Never raises.
bool IsExistingFile(const char* path) noexcept;

// Who else may open a file while an InputFile holds it, where the system can
// refuse them (Windows share modes; POSIX has none, so there every open is an
// ordinary one).
enum class FileSharing {
  kReaders,            // others may read it, not write it
  kNone,               // exclusive: the open fails while another handle holds it
  kReadersAndWriters,  // others may read and write it meanwhile
};

// An existing regular file opened for reading (a directory does not open).
class InputFile final : public ByteStream {
 public:
  explicit InputFile(const char* path, FileSharing sharing = FileSharing::kReaders);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::uint64_t Size() const;
  // Fills the buffer up to n bytes; fewer only at the end of the file. A read
  // the system refuses raises FileError: it is no end of the file.
  std::uint32_t Read(void* buffer, std::uint32_t n) override;
  // Raises: the file is read-only.
  void Write(const void* buffer, std::uint32_t n) override;

  // True when the path names this very file, by identity rather than by
  // spelling (device and inode; volume serial and file index on Windows), so
  // links, "." and "..", and case differences are all caught. False when
  // nothing is at the path. Never raises.
  bool IsSameFileAs(const char* path) const noexcept;

 private:
  std::intptr_t handle_;
  std::uint64_t position_ = 0;  // where the next system read starts
};

// A failing disk for tests: while one lives, the byte at `offset` of every
// InputFile's file, and the bytes after it, sit on a bad sector. The system
// read itself answers as it would (ReadFile fails with ERROR_CRC, read() with
// EIO): it hands back the bytes before the bad one, and a read that would hand
// back the bad byte or one after it fails. One at a time.
class ReadFaultForTests {
 public:
  explicit ReadFaultForTests(std::uint64_t offset);
  ~ReadFaultForTests();
  ReadFaultForTests(const ReadFaultForTests&) = delete;
  ReadFaultForTests& operator=(const ReadFaultForTests&) = delete;
};

// A disk that fills as a file is closed, for tests: while one lives, the flush
// or the close of every OutputFile fails as the system reports a full disk
// (FlushFileBuffers or CloseHandle with ERROR_DISK_FULL, fsync() or close()
// with ENOSPC), after the call has done its work. One at a time.
class CloseFaultForTests {
 public:
  enum class Step { kFlush, kClose };
  explicit CloseFaultForTests(Step step);
  ~CloseFaultForTests();
  CloseFaultForTests(const CloseFaultForTests&) = delete;
  CloseFaultForTests& operator=(const CloseFaultForTests&) = delete;
};

// A file created for writing, or emptied when it exists.
class OutputFile final : public ByteStream {
 public:
  explicit OutputFile(const char* path);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Raises: the file is write-only.
  std::uint32_t Read(void* buffer, std::uint32_t n) override;
  // Writes all n bytes or raises.
  void Write(const void* buffer, std::uint32_t n) override;
  // Puts the bytes written on the disk and closes the file, once; raises when
  // either fails (a disk that fills only now, a share gone away): the bytes
  // may be lost though every Write succeeded. The file is closed either way.
  // Without it the destructor closes and nobody learns how that went.
  void Close();

 private:
  std::intptr_t handle_;
};

}  // namespace crypto
