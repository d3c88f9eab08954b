/*
 * Builds the archives, patches and scratch files the patchmaker tests work on, and reads archives
 * back to check them. BuildArchive and ParseArchive share the little-endian helpers and the
 * patchmaker layout constants, so a built archive parses back with the same count and entries.
 * ArchiveIsSound runs ParseArchive and then StreamOf on each entry, comparing the bytes each entry
 * points at with the streams allowed for its name. Patches come either from the library's own
 * writer or from AssemblePatchFile with the data-length field overwritten afterwards.
 */
#include "tests/patchmaker/fixtures.h"

#include <atomic>
#include <filesystem>
#include <random>
#include <sstream>

#include "host/binding.h"
#include "host/platform.h"
#include "host/scripted/whole_files.h"
#include "tests/support/hex.h"

namespace fixtures {

using patchmaker::ArchiveIndexEntry;

// Hands the address of host::HostCallback to cryptolib_notify as an integer.
void BindLibrary() { host::cryptolib_notify(1, reinterpret_cast<std::intptr_t>(&host::HostCallback), 0); }

// The name joins a random_device value with a process-wide atomic counter, so two TempDirs in one
// run differ even if the random value repeats. create_directories here is the throwing overload,
// so a failure ends construction with an exception.
TempDir::TempDir() {
  static std::atomic<int> serial{0};
  std::ostringstream name;
  name << "qelmar_patch_test_" << std::hex << std::random_device{}() << "_" << serial++;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / name.str();
  std::filesystem::create_directories(dir);
  path_ = dir.string();
}

// Uses the error_code overload so the destructor never throws; anything that cannot be removed
// stays behind.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(path_), ignored);
}

// EXPECT_EQ only records a failure, so on a failed Identify the caller still gets whatever
// Identify left in the identity.
host::FileIdentity IdentityOf(const GbkText& path) {
  host::FileIdentity identity;
  EXPECT_EQ(host::PlatformFiles().Identify(path, &identity), host::OpenError::kNone) << path;
  return identity;
}

// On Windows only bytes in 'a'..'z' change, each lowered by 32 (0x61 'a' becomes 0x41 'A').
// Elsewhere any earlier "-link" entry is removed first, because create_directory_symlink throws if
// the link already exists, for example on a rerun.
GbkText OtherSpelling(const GbkText& folder) {
#ifdef _WIN32
  GbkText upper;
  for (const char c : folder) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return upper + "\\.\\";
#else
  const GbkText link = folder + "-link";
  std::error_code ignored;
  std::filesystem::remove(host::NativePath(link), ignored);
  std::filesystem::create_directory_symlink(host::NativePath(folder), host::NativePath(link));
  return link;
#endif
}

ByteString ReadFile(const GbkText& path) {
  ByteString bytes;
  // On a failed read the test is marked failed and the bytes are returned anyway.
  EXPECT_TRUE(host::ReadWholeFile(path, &bytes)) << path;
  return bytes;
}

void WriteFile(const GbkText& path, const ByteString& bytes) {
  // ASSERT_TRUE in a void helper returns only from WriteFile, so the calling test keeps running
  // after a failed write.
  ASSERT_TRUE(host::WriteWholeFile(path, bytes)) << path;
}

namespace {

// Overwrites four bytes at [at, at+4) in little-endian order; out must already be that long, since
// operator[] does not grow it. For example, 35 is written as 23 00 00 00.
void PutInt32(ByteString* out, std::size_t at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::int32_t Int32At(const ByteString& b, std::size_t at) {
  std::uint32_t v = 0;
  // Builds the value from the highest byte down, so 23 00 00 00 reads as 35. The cast to unsigned
  // char stops bytes of 0x80 and above from sign-extending.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return static_cast<std::int32_t>(v);
}

}  // namespace

ByteString BuildArchive(const std::vector<StoredFile>& files, std::size_t free_after_index) {
  ByteString out = "QELMAR ARCHIVE HEADER - kept as it is by installs.";
  // Pads the header text with zeros up to the index position; ArchiveIsSound later compares only
  // its first 50 bytes.
  out.resize(patchmaker::kArchiveIndexAt, '\0');
  PutInt32(&out, patchmaker::kArchiveCountAt, static_cast<std::int32_t>(files.size()));
  // The first stream starts past every index entry and the free gap. For example, with two files
  // of 10 and 5 bytes and a gap of 3, the offsets are kArchiveIndexAt + 2*kArchiveEntrySize + 3
  // and 10 bytes further on.
  std::size_t stream_at = patchmaker::kArchiveIndexAt + files.size() * patchmaker::kArchiveEntrySize + free_after_index;
  for (std::size_t i = 0; i < files.size(); ++i) {
    ArchiveIndexEntry entry;
    entry.name = files[i].name;
    entry.data_offset = static_cast<std::int32_t>(stream_at);
    entry.compressed_size = static_cast<std::int32_t>(files[i].stream.size());
    entry.uncompressed_size = files[i].inflated;
    // 0xA0 + i + r gives each entry's reserved bytes a pattern that differs from its neighbours'.
    for (std::size_t r = 0; r < entry.reserved.size(); ++r) entry.reserved[r] = static_cast<char>(0xA0 + i + r);
    out += patchmaker::EncodeArchiveEntry(entry);
    stream_at += files[i].stream.size();
  }
  out.append(free_after_index, '\xEE');
  // Streams are appended in index order, which matches the offsets assigned in the loop above.
  for (const StoredFile& f : files) out += f.stream;
  return out;
}

ParsedArchive ParseArchive(const ByteString& bytes) {
  ParsedArchive parsed;
  parsed.bytes = bytes;
  // A file shorter than the index position parses as count 0 with no entries.
  if (bytes.size() < patchmaker::kArchiveIndexAt) return parsed;
  parsed.count = Int32At(bytes, patchmaker::kArchiveCountAt);
  for (std::int32_t j = 0; j < parsed.count; ++j) {
    const std::size_t at = patchmaker::kArchiveIndexAt + static_cast<std::size_t>(j) * patchmaker::kArchiveEntrySize;
    // A count larger than the file can hold stops at the last whole entry; a negative count skips
    // the loop, leaving entries empty.
    if (at + patchmaker::kArchiveEntrySize > bytes.size()) break;
    parsed.entries.push_back(patchmaker::DecodeArchiveEntry(&bytes[at]));
  }
  return parsed;
}

ByteString StreamOf(const ParsedArchive& archive, const ArchiveIndexEntry& entry) {
  // Negative fields are rejected before the size_t sum, so they cannot turn into huge offsets; the
  // marker string takes the place of a substr that would throw.
  if (entry.data_offset < 0 || entry.compressed_size < 0 ||
      static_cast<std::size_t>(entry.data_offset) + static_cast<std::size_t>(entry.compressed_size) > archive.bytes.size())
    return "<outside>";
  return archive.bytes.substr(static_cast<std::size_t>(entry.data_offset), static_cast<std::size_t>(entry.compressed_size));
}

testing::AssertionResult ArchiveIsSound(const ByteString& archive, const ByteString& original_header,
                                        const std::multimap<GbkText, ByteString>& allowed) {
  if (archive.compare(0, 50, original_header, 0, 50) != 0) return testing::AssertionFailure() << "header changed";
  const ParsedArchive parsed = ParseArchive(archive);
  // The count must be non-negative and match the entries that fit, so a count reaching past the
  // file fails here.
  if (parsed.count < 0 || static_cast<std::size_t>(parsed.count) != parsed.entries.size())
    return testing::AssertionFailure() << "count " << parsed.count << " covers bytes past the end ("
                                       << parsed.entries.size() << " entries fit)";
  for (std::size_t j = 0; j < parsed.entries.size(); ++j) {
    const ArchiveIndexEntry& e = parsed.entries[j];
    const ByteString stream = StreamOf(parsed, e);
    bool ok = false;
    const auto range = allowed.equal_range(e.name);
    // The multimap can list several accepted streams for one name; an entry passes if any one of
    // them matches.
    for (auto it = range.first; it != range.second; ++it) ok = ok || it->second == stream;
    if (!ok)
      return testing::AssertionFailure() << "entry " << j + 1 << " name " << testing_support::ToHex(e.name)
                                         << " at " << e.data_offset << " size " << e.compressed_size
                                         << " points at " << testing_support::ToHex(stream.substr(0, 64));
  }
  return testing::AssertionSuccess();
}

ByteString StreamBytes(char tag, std::size_t size) {
  ByteString s(size, tag);
  // Each byte is the tag plus i mod 7, so 'a' with size 10 gives "abcdefgabc"; the initial fill is
  // overwritten.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(tag + static_cast<char>(i % 7));
  return s;
}

ByteString MakePatch(const std::vector<patchmaker::PatchEntry>& entries) {
  return patchmaker::BuildPatchFile(entries, patchmaker::DefaultPatchKeyStream());
}

ByteString MakeRawPatch(patchmaker::PatchVersion version, std::int32_t n, const ByteString& data_block, const GbkText& index_text,
                   std::int32_t data_length_field) {
  const GbkText stored = version == patchmaker::PatchVersion::kV02
                             ? patchmaker::EncryptPatchIndex(index_text, patchmaker::DefaultPatchKeyStream())
                             : index_text;
  ByteString file = patchmaker::AssemblePatchFile(version, n, data_block, stored);
  // Overwrites the data-length field after assembly, so tests can make it disagree with the real
  // block, for example -5 or 6 for a 5-byte block.
  PutInt32(&file, patchmaker::kDataLengthAt, data_length_field);
  return file;
}

}  // namespace fixtures
