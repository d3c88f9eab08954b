// Whole files read and written in one go, for tests, fuzzers and benchmarks
// that set up and read back what the programs' file layer works on. The
// programs themselves never write a file in place: they replace it
// (Files::StartReplacing).
#pragma once

#include <cstdio>
#include <memory>

#include "host/platform.h"

namespace host {

// False when the file cannot be opened or read whole.
inline bool ReadWholeFile(const GbkText& path, ByteString* bytes) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(NativePath(path).c_str(), "rb"), &std::fclose);
  if (!file) return false;
  ByteString out;
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) out.append(buffer, got);
  if (std::ferror(file.get())) return false;
  *bytes = std::move(out);
  return true;
}

// Creates the file, or truncates an existing one; false when not every byte
// was written.
inline bool WriteWholeFile(const GbkText& path, const ByteString& bytes) {
  std::FILE* file = std::fopen(NativePath(path).c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace host
