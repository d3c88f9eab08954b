/*
 * Reads and writes patch files. A file starts with a banner, then an entry count and the data
 * block's length as two 32-bit fields. The data block sits at kDataBlockAt, and the stored index
 * runs from the block's end to the end of the file. PatchWriter appends data, then writes the
 * index and writes the header last. ReadPatchFile checks the header, can read the block, and turns
 * the index into lines. For V02 the index goes through the cryptography library's commands, keyed
 * by a key inflated from a stored zlib stream that is wiped after each use.
 */
#include "patchmaker/patch_file.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <string_view>

#include "crypto/abi.h"
#include "host/binding.h"
#include "host/brief_holders.h"

// Each text literal here is GBK bytes, so a Chinese character counts two bytes; the dedication's
// size check and the banner's length both rest on that.
static_assert(sizeof("中") == 3, "compile with -fexec-charset=GBK");

namespace patchmaker {
namespace {

// Bytes 17 to 111 of both banners.
constexpr char kDedication[] = "献给《Qelmar》的每一位冒险者：愿旅途平安，愿宝物永不失落，愿你的名字与群山星辰同在。Good luck!!";
// "QelPATCH V0." plus the digit and four spaces is 17 bytes, so with these 95 the banner is 112
// bytes.
static_assert(sizeof(kDedication) == 95 + 1, "the dedication fills bytes 17 to 111");

// The place of the cryptography library in the program's list of libraries;
// the command entries do not look at it.
constexpr int kCryptoLibraryIndex = 0;

// For '2' the banner begins "QelPATCH V0.2" followed by four spaces and the dedication.
GbkText MakeBanner(char version_digit) {
  GbkText banner = "QelPATCH V0.";
  banner += version_digit;
  banner += "    ";
  banner += kDedication;
  return banner;
}

// A text read from a file ends at the first zero or 0x1A byte.
GbkText TextOf(const char* data, std::size_t n) {
  // A stored index is cut at its first zero or 0x1A byte too, not only a banner.
  std::size_t end = 0;
  while (end < n && data[end] != '\0' && data[end] != '\x1a') ++end;
  return GbkText(data, end);
}

void AppendInt32(ByteString* out, std::int32_t value) {
  char field[4];
  PutInt32(field, value);
  out->append(field, sizeof field);
}

// A replacement that is a byte string in memory, for a patch built whole.
class InMemory final : public host::Replacement {
 public:
  // Holds a reference to the caller's string, which must outlive it; WriteAt grows the string with
  // zero bytes, so the header can be written at 0 after data lands further on.
  explicit InMemory(ByteString* bytes) : bytes_(*bytes) {}
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
    const auto at = static_cast<std::size_t>(offset);
    if (bytes_.size() < at + size) bytes_.resize(at + size, '\0');
    bytes_.replace(at, size, static_cast<const char*>(data), size);
    return true;
  }
  host::OpenError Commit() override { return host::OpenError::kNone; }

 private:
  ByteString& bytes_;
};

// CommandArg carries addresses as plain integers.
std::uint64_t PointerValue(const void* p) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Overwrites a restored key before its memory goes back.
void Wipe(GbkText* key) {
  // Writing through volatile keeps the zeroing from being dropped as a store nothing reads.
  volatile char* p = key->empty() ? nullptr : &(*key)[0];
  for (std::size_t i = 0; i < key->size(); ++i) p[i] = 0;
  key->clear();
}

// SplitGbk's pieces as views of `text`: a patch's index is split without a
// copy of each line and field.
void SplitGbkViews(std::string_view text, std::string_view separator, std::vector<std::string_view>* pieces) {
  // A byte of 0x80 or more is taken with the next byte as one GBK character, so a separator is
  // never matched inside one; empty pieces between separators are kept and an empty separator
  // splits nothing. The views point into `text`, which must outlive them.
  pieces->clear();
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      i += 2;
    } else if (!separator.empty() && c == separator[0] && text.compare(i, separator.size(), separator) == 0) {
      pieces->push_back(text.substr(start, i - start));
      i += separator.size();
      start = i;
    } else {
      ++i;
    }
  }
  // A trailing empty piece is dropped: "a|b|" split on "|" gives "a" and "b".
  if (start < text.size()) pieces->push_back(text.substr(start));
}

}  // namespace

// Each banner is built once; any version but kV01 gets the V02 banner.
const GbkText& PatchBanner(PatchVersion version) {
  static const GbkText v01 = MakeBanner('1');
  static const GbkText v02 = MakeBanner('2');
  return version == PatchVersion::kV01 ? v01 : v02;
}

// zlib's compress() at its default level of the 22 PatchKey bytes.
const unsigned char kPatchKeyStreamData[30] = {0x78, 0x9c, 0xf3, 0x36, 0x57, 0x2d, 0x4b, 0x8a, 0x35, 0xaa,
                                               0xdb, 0xbb, 0x36, 0xa8, 0xc4, 0x52, 0xa3, 0xd0, 0x61, 0xd7,
                                               0xe5, 0xa8, 0xbc, 0x5d, 0x8b, 0x01, 0x60, 0x65, 0x09, 0x81};

ByteString DefaultPatchKeyStream() {
  return ByteString(reinterpret_cast<const char*>(kPatchKeyStreamData), sizeof(kPatchKeyStreamData));
}

// Any failure gives an empty result. inflateInit means the stream must carry the zlib header. For
// length 22 the bound is 44 and the buffer 45: more output than 44 bytes either stops inflate
// short of the stream end or leaves produced above 44, and is refused.
ByteString InflateRawStream(const ByteString& stream, int length) {
  if (stream.empty() || length < 0) return {};
  const std::size_t bound = 2 * static_cast<std::size_t>(length);
  // One byte beyond the bound tells a stream that is too long from one that fits.
  ByteString out(bound + 1, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const std::size_t produced = z.total_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END || produced > bound) return {};
  out.resize(produced);
  return out;
}

// The key is the inflated bytes up to the first zero; a stream that fails to inflate gives an
// empty key.
GbkText RestorePatchKey(const ByteString& key_stream) {
  ByteString bytes = InflateRawStream(key_stream, kPatchKeyLength);
  GbkText key(bytes.c_str());
  Wipe(&bytes);
  return key;
}

std::vector<GbkText> SplitGbk(const GbkText& text, const GbkText& separator) {
  std::vector<std::string_view> views;
  SplitGbkViews(text, separator, &views);
  return std::vector<GbkText>(views.begin(), views.end());
}

// Skips leading spaces and tabs, takes an optional sign, then digits up to the first non-digit.
// The value is capped at 2^32 while it accumulates so it cannot overflow, then clamped to the
// int32 range. "  -12.7" gives -12, "99999999999" gives INT32_MAX, and no digits give 0.
std::int32_t ReadIndexNumber(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  std::int64_t value = 0;
  constexpr std::int64_t kCeiling = std::int64_t{1} << 32;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + (field[i] - '0');
    if (value > kCeiling) value = kCeiling;
  }
  // The digits after a decimal point are cut off with the fraction.
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// The layout ReadPatchFile expects: name, offset, compressed and uncompressed size, each number
// led by the field separator.
void AppendIndexLine(GbkText* index, const PatchIndexLine& line) {
  *index += line.name;
  *index += kFieldSeparator + std::to_string(line.offset);
  *index += kFieldSeparator + std::to_string(line.compressed_size);
  *index += kFieldSeparator + std::to_string(line.uncompressed_size);
  *index += kLineSeparator;
}

GbkText BuildIndexText(const std::vector<PatchIndexLine>& lines) {
  GbkText text;
  for (const PatchIndexLine& line : lines) AppendIndexLine(&text, line);
  return text;
}

// The block handed to the library is the int32 1, the text's length as int32, then the text; the
// key is wiped once the command returns.
GbkText EncryptPatchIndex(const GbkText& index_text, const ByteString& key_stream) {
  ByteString block;
  AppendInt32(&block, 1);
  AppendInt32(&block, static_cast<std::int32_t>(index_text.size()));
  block += index_text;
  GbkText key = RestorePatchKey(key_stream);
  CommandArg args[3] = {{PointerValue(block.data()), kTypeBytes},
                        {PointerValue(key.c_str()), kTypeText},
                        {static_cast<std::uint32_t>(kPatchKeyAlgorithm), kTypeInteger}};
  GbkText stored = host::TakeText(host::DispatchCommand(&host::encodebin_stub, kCryptoLibraryIndex, args, 3));
  Wipe(&key);
  return stored;
}

// The decrypted bytes are kept only up to their first zero.
GbkText DecryptPatchIndex(const GbkText& stored_index, const ByteString& key_stream) {
  GbkText key = RestorePatchKey(key_stream);
  CommandArg args[3] = {{PointerValue(stored_index.c_str()), kTypeText},
                        {PointerValue(key.c_str()), kTypeText},
                        {static_cast<std::uint32_t>(kPatchKeyAlgorithm), kTypeInteger}};
  const ByteString bytes = host::TakeBytes(host::DispatchCommand(&host::decodebin_stub, kCryptoLibraryIndex, args, 3));
  Wipe(&key);
  return GbkText(bytes.c_str());
}

// Successive calls land back to back from kDataBlockAt; the length grows only after a write
// succeeds, and a total past kLargestOffset is refused before anything is written.
bool PatchWriter::AddData(std::string_view data) {
  if (data_length_ + static_cast<std::int64_t>(data.size()) > kLargestOffset ||
      !file_.WriteAt(kDataBlockAt + static_cast<std::uint64_t>(data_length_), data.data(), data.size()))
    return false;
  data_length_ += static_cast<std::int64_t>(data.size());
  return true;
}

// The writes short-circuit: if the index write fails, neither the header nor the commit happens.
bool PatchWriter::Finish(PatchVersion version, std::int32_t entry_count, std::string_view stored_index) {
  ByteString header = PatchBanner(version);
  AppendInt32(&header, entry_count);
  AppendInt32(&header, static_cast<std::int32_t>(data_length_));
  // The header holds the data's length, so it goes in last.
  return file_.WriteAt(kDataBlockAt + static_cast<std::uint64_t>(data_length_), stored_index.data(),
                       stored_index.size()) &&
         file_.WriteAt(0, header.data(), header.size()) &&
         host::CommitWaitingOutBriefHolders(file_) == host::OpenError::kNone;
}

ByteString AssemblePatchFile(PatchVersion version, std::int32_t entry_count, const ByteString& data_block,
                             const GbkText& stored_index) {
  ByteString file;
  file.reserve(kDataBlockAt + data_block.size() + stored_index.size());
  InMemory bytes(&file);
  PatchWriter writer(bytes);
  writer.AddData(data_block);
  writer.Finish(version, entry_count, stored_index);
  return file;
}

// Offsets count from the start of the data block, not the file: streams of 10 and 5 bytes get
// offsets 0 and 10.
ByteString BuildPatchFile(const std::vector<PatchEntry>& entries, const ByteString& key_stream) {
  GbkText index;
  ByteString data_block;
  for (const PatchEntry& entry : entries) {
    AppendIndexLine(&index, {entry.name, static_cast<std::int32_t>(data_block.size()),
                             static_cast<std::int32_t>(entry.stream.size()), entry.uncompressed_size});
    data_block += entry.stream;
  }
  return AssemblePatchFile(PatchVersion::kV02, static_cast<std::int32_t>(entries.size()), data_block,
                           EncryptPatchIndex(index, key_stream));
}

// A null file reads as zero bytes, so it fails as kBadBanner before anything else touches it.
PatchReadStatus ReadPatchFile(host::File* file, PatchVersion version, const ByteString& key_stream, bool read_data_block,
                              PatchFile* out, GbkText* index_text_out) {
  char banner[kBannerSize];
  const std::size_t got = file == nullptr ? 0 : file->ReadAt(0, banner, sizeof(banner));
  if (TextOf(banner, got) != PatchBanner(version)) return PatchReadStatus::kBadBanner;

  char counts[8];
  if (file->ReadAt(kEntryCountAt, counts, sizeof(counts)) != sizeof(counts)) return PatchReadStatus::kDamaged;
  PatchFile patch;
  patch.entry_count = Int32At(counts);
  patch.data_length = Int32At(counts + 4);
  std::uint64_t file_length = 0;
  // A negative field, or a data block reaching past the file's end, marks the file damaged.
  if (patch.entry_count < 0 || patch.data_length < 0 || !file->Length(&file_length) ||
      kDataBlockAt + static_cast<std::uint64_t>(patch.data_length) > file_length)
    return PatchReadStatus::kDamaged;
  const std::uint64_t index_at = kDataBlockAt + static_cast<std::uint64_t>(patch.data_length);

  // Without read_data_block the block stays unread and streams are fetched one by one through
  // ReadEntryStream.
  if (read_data_block) {
    patch.data_block.resize(static_cast<std::size_t>(patch.data_length));
    if (file->ReadAt(kDataBlockAt, &patch.data_block[0], patch.data_block.size()) != patch.data_block.size())
      return PatchReadStatus::kDamaged;
  }

  // The index is everything after the data block; more than INT32_MAX bytes is refused.
  const std::uint64_t index_length = file_length - index_at;
  if (index_length > std::numeric_limits<std::int32_t>::max()) return PatchReadStatus::kDamaged;
  GbkText stored(static_cast<std::size_t>(index_length), '\0');
  if (file->ReadAt(index_at, &stored[0], stored.size()) != stored.size()) return PatchReadStatus::kDamaged;
  stored = TextOf(stored.data(), stored.size());

  // V01 indexes are plain text; stored is emptied next so only one copy of the index stays held.
  GbkText index_text = version == PatchVersion::kV02 ? DecryptPatchIndex(stored, key_stream) : std::move(stored);
  stored = GbkText();
  // The line and field views point into index_text, so it is moved out only after every name is
  // copied.
  std::vector<std::string_view> lines;
  SplitGbkViews(index_text, kLineSeparator, &lines);
  // Lines beyond entry_count are allowed and ignored.
  if (lines.size() < static_cast<std::size_t>(patch.entry_count)) return PatchReadStatus::kDamaged;

  patch.lines.reserve(static_cast<std::size_t>(patch.entry_count));
  std::vector<std::string_view> fields;
  for (std::size_t i = 0; i < static_cast<std::size_t>(patch.entry_count); ++i) {
    SplitGbkViews(lines[i], kFieldSeparator, &fields);
    if (fields.size() < 4) return PatchReadStatus::kDamaged;
    PatchIndexLine line{GbkText(fields[0]), ReadIndexNumber(fields[1]), ReadIndexNumber(fields[2]),
                        ReadIndexNumber(fields[3])};
    // The sum is taken in 64 bits, so offset 2,000,000,000 with size 500,000,000 is caught instead
    // of wrapping.
    if (line.offset < 0 || line.compressed_size < 0 || line.uncompressed_size < 0 ||
        std::int64_t{line.offset} + line.compressed_size > patch.data_length)
      return PatchReadStatus::kDamaged;
    patch.lines.push_back(std::move(line));
  }
  *out = std::move(patch);
  if (index_text_out != nullptr) *index_text_out = std::move(index_text);
  return PatchReadStatus::kOk;
}

// A size of zero or less gives an empty stream and true without reading, even for a null file.
bool ReadEntryStream(host::File* file, const PatchIndexLine& line, ByteString* stream) {
  ByteString bytes(line.compressed_size > 0 ? static_cast<std::size_t>(line.compressed_size) : 0, '\0');
  if (!bytes.empty() && (file == nullptr || line.offset < 0 ||
                         file->ReadAt(kDataBlockAt + static_cast<std::uint64_t>(line.offset), &bytes[0],
                                      bytes.size()) != bytes.size()))
    return false;
  *stream = std::move(bytes);
  return true;
}

}  // namespace patchmaker
