// Installing a patch into Data.vnt: the archive's own examples, then each
// damage that an installation must refuse or survive.
#include "patchmaker/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "host/archive_lock.h"
#include "host/scripted/scripted_archive_locks.h"
#include "host/platform.h"
#include "host/scripted/faulty_files.h"
#include "host/scripted/forwarding_files.h"
#include "host/scripted/whole_files.h"
#include "host/scripted/scripted_framework.h"
#include "patchmaker/install_plan.h"
#include "tests/patchmaker/fixtures.h"
#include "tests/support/hex.h"

namespace {

using fixtures::StoredFile;
using fixtures::StreamBytes;
using patchmaker::ArchiveIndexEntry;
using patchmaker::ByteString;
using patchmaker::GbkText;
using patchmaker::InstallOutcome;
using patchmaker::PatchEntry;
using patchmaker::PatchVersion;
using testing_support::ToHex;
using Message = host::ScriptedFramework::Message;

// Caption first, then text, compared byte for byte with what ScriptedFramework records.
const Message kInstallPatchOpenFailed{"提示", "打开补丁失败"};
const Message kPatchDamaged{"提示", "补丁文件已损坏，未安装"};
const Message kArchiveMissing{"c错误", "未能打开Data.vnt，请查看安装目录是否正确"};
const Message kArchiveDamaged{"c错误", "Data.vnt已损坏，未安装"};
const Message kWriteFailed{"c错误", "写入Data.vnt失败"};

// Prints caption and text as hex, so the non-ASCII bytes show legibly in a failure message.
std::string Describe(const std::vector<Message>& messages) {
  std::string out;
  for (const Message& m : messages) out += "[" + ToHex(m.caption) + " | " + ToHex(m.text) + "] ";
  return out;
}

// Each test has a temp folder for Data.vnt (at ArchivePath) and update.patch2, and a
// ScriptedFramework that records messages and progress positions per bar.
class InstallTest : public testing::Test {
 protected:
  void SetUp() override { fixtures::BindLibrary(); }

  void PutArchive(const ByteString& bytes) { fixtures::WriteFile(patchmaker::ArchivePath(dir_.path()), bytes); }
  ByteString Archive() const { return fixtures::ReadFile(patchmaker::ArchivePath(dir_.path())); }
  void PutPatch(const ByteString& bytes) { fixtures::WriteFile(PatchPath(), bytes); }
  GbkText PatchPath() const { return dir_.File("update.patch2"); }

  // Defaults: the v02 format, adding missing names, the one bar "进度条2" and the default key stream;
  // Install runs it against the platform's files.
  patchmaker::InstallRequest Request(bool add_missing = true, PatchVersion version = PatchVersion::kV02) const {
    patchmaker::InstallRequest r;
    r.patch_path = PatchPath();
    r.install_directory = dir_.path();
    r.version = version;
    r.add_missing_names = add_missing;
    // Positions are recorded per bar name and read back with positions("进度条2").
    r.progress_bars = {"进度条2"};
    r.key_stream = patchmaker::DefaultPatchKeyStream();
    return r;
  }
  patchmaker::InstallResult Install(bool add_missing = true, PatchVersion version = PatchVersion::kV02) {
    return patchmaker::ApplyPatchToArchive(ui_, host::PlatformFiles(), Request(add_missing, version));
  }

  // The install failed with exactly this message and left the archive as it was.
  // A null `before` means there is no archive, and there must still be none.
  void ExpectRefused(const ByteString* before, InstallOutcome outcome, const Message& message, const char* what) {
    // Runs with the default request; the archive and patch must already be in place.
    const patchmaker::InstallResult r = Install();
    EXPECT_EQ(r.outcome, outcome) << what;
    EXPECT_EQ(ui_.messages(), std::vector<Message>{message}) << what << ": " << Describe(ui_.messages());
    std::string now;
    const bool exists = host::ReadWholeFile(patchmaker::ArchivePath(dir_.path()), &now);
    // The archive exists afterwards exactly when it existed before.
    EXPECT_EQ(exists, before != nullptr) << what;
    if (before != nullptr) {
      EXPECT_EQ(now, *before) << what << ": the archive was changed";
    }
    // A refused install shows no progress at all.
    EXPECT_TRUE(ui_.progress().empty()) << what;
    // Clears the records so the next case starts empty.
    ui_.Clear();
  }

  fixtures::TempDir dir_;
  host::ScriptedFramework ui_;
};

// Archive "a", "b", "c" whose streams end at 1000 (the index ends at 966).
std::vector<StoredFile> Abc() {
  // Three entries: the 54-byte header plus 3 x 304 gives 966, and the streams' 10 + 12 + 12 = 34
  // bytes end the file at 1000. The third field is each entry's uncompressed size.
  return {{"a", StreamBytes('a', 10), 11}, {"b", StreamBytes('b', 12), 13}, {"c", StreamBytes('c', 12), 14}};
}

// Matched entries b and c point into the patch's data block, which is appended at the old end; a
// stays.
TEST_F(InstallTest, RepointsMatchedEntriesAndAppendsTheDataBlock) {
  const ByteString before = fixtures::BuildArchive(Abc());
  ASSERT_EQ(before.size(), 1000u);
  PutArchive(before);
  // The block is 5 + 7 = 12 bytes, so the archive grows to 1012.
  PutPatch(fixtures::MakePatch({{"b", StreamBytes('B', 5), 9}, {"c", StreamBytes('C', 7), 12}}));

  const patchmaker::InstallResult r = Install();
  ASSERT_EQ(r.outcome, InstallOutcome::kInstalled) << Describe(ui_.messages());
  EXPECT_EQ(r.found, 2);
  EXPECT_EQ(r.entry_count, 2);
  EXPECT_TRUE(ui_.messages().empty()) << Describe(ui_.messages());
  // Two lines, each matched: 1 of 2 shows 50, 2 of 2 shows 100.
  EXPECT_EQ(ui_.positions("进度条2"), (std::vector<int>{50, 100}));

  const ByteString after = Archive();
  ASSERT_EQ(after.size(), 1012u);
  // The first 358 bytes cover the header and entry a's 304 bytes.
  EXPECT_EQ(after.substr(0, 1000).substr(0, 54 + 304), before.substr(0, 54 + 304)) << "entry a untouched";
  // The old stream bytes 966 to 999 stay, though b and c no longer point there.
  EXPECT_EQ(after.substr(966, 34), before.substr(966, 34)) << "old streams stay where they were";
  EXPECT_EQ(after.substr(1000), StreamBytes('B', 5) + StreamBytes('C', 7));
  const fixtures::ParsedArchive parsed = fixtures::ParseArchive(after);
  ASSERT_EQ(parsed.count, 3);
  const struct {
    std::int32_t offset, size, inflated;
  } expected[] = {{966, 10, 11}, {1000, 5, 9}, {1005, 7, 12}};
  const fixtures::ParsedArchive original = fixtures::ParseArchive(before);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(parsed.entries[j].data_offset, expected[j].offset) << j;
    EXPECT_EQ(parsed.entries[j].compressed_size, expected[j].size) << j;
    EXPECT_EQ(parsed.entries[j].uncompressed_size, expected[j].inflated) << j;
    // Each entry's reserved bytes are carried over unchanged.
    EXPECT_EQ(ToHex(parsed.entries[j].reserved), ToHex(original.entries[j].reserved)) << "reserved bytes kept";
  }
}

// With 400 free bytes after the index, the missing name x gets its 304-byte entry at 966, inside
// that gap, and no stream moves.
TEST_F(InstallTest, AddsAMissingNameInTheFreeBytesAfterTheIndex) {
  const ByteString before = fixtures::BuildArchive(Abc(), 400);  // streams from 1366
  PutArchive(before);
  PutPatch(fixtures::MakePatch({{"c", StreamBytes('C', 7), 12}, {"x", StreamBytes('X', 3), 4}}));

  const patchmaker::InstallResult r = Install();
  ASSERT_EQ(r.outcome, InstallOutcome::kInstalled) << Describe(ui_.messages());
  // Only c matched; x is added, not found.
  EXPECT_EQ(r.found, 1);
  // 1 of 2 lines matched gives 50; adding x brings the bar to 100.
  EXPECT_EQ(ui_.positions("进度条2"), (std::vector<int>{50, 100}));

  const ByteString after = Archive();
  // The room fits in the free bytes, so the block lands at the old length.
  const std::int32_t a = static_cast<std::int32_t>(before.size());
  ASSERT_EQ(after.size(), before.size() + 10);
  // 7 bytes for c and 3 for x are appended after the old streams.
  EXPECT_EQ(after.substr(1366), before.substr(1366) + StreamBytes('C', 7) + StreamBytes('X', 3));
  const fixtures::ParsedArchive parsed = fixtures::ParseArchive(after);
  ASSERT_EQ(parsed.count, 4);
  EXPECT_EQ(parsed.entries[2].data_offset, a);
  EXPECT_EQ(parsed.entries[2].compressed_size, 7);
  const ArchiveIndexEntry x = patchmaker::DecodeArchiveEntry(&after[966]);
  EXPECT_EQ(x.name, "x");
  // x is the patch's second line, so its stream begins 7 bytes into the block.
  EXPECT_EQ(x.data_offset, a + 7);
  EXPECT_EQ(x.compressed_size, 3);
  EXPECT_EQ(x.uncompressed_size, 4);
  // A new entry's 32 reserved bytes are zeros.
  EXPECT_EQ(ToHex(x.reserved), ToHex(ByteString(32, '\0')));
  // The entry's first 260 bytes are the name field as MakeNameField builds it.
  EXPECT_EQ(ToHex(after.substr(966, 260)), ToHex(patchmaker::MakeNameField("x")));
  // The remaining 400 - 304 = 96 free bytes keep the 0xEE filler BuildArchive put there.
  EXPECT_EQ(after.substr(966 + 304, 1366 - 966 - 304), ByteString(1366 - 966 - 304, '\xEE')) << "rest of the free bytes";
}

// Which entries end up where, for the name-matching rules.
TEST_F(InstallTest, FirstLineWinsAndTheScanStopsAtN) {
  // The scan walks archive entries in order; each takes the first patch line with exactly its
  // name, letter case included, and the scan stops once every line has matched. A line repeating
  // an earlier name never matches, so with such lines the scan runs to the end.
  struct Case {
    const char* what;
    std::vector<GbkText> archive_names;
    std::vector<GbkText> patch_names;
    bool add_missing;
    int found;
    std::vector<int> repointed_to_line;  // per archive entry: line number (from 1), 0 = unchanged
    std::vector<GbkText> added;          // names of new entries, in order
  } cases[] = {
      {"scan stops when every line has matched", {"a", "b", "a"}, {"a"}, true, 1, {1, 0, 0}, {}},
      {"both copies of a name in the archive take its line, which counts once", {"a", "a", "b"}, {"a", "b"}, true,
       2, {1, 1, 2}, {}},
      {"a copy the scan does not reach stays", {"a", "b", "a"}, {"a", "b"}, true, 2, {1, 2, 0}, {}},
      {"a name twice in the patch: the first line wins, nothing is added", {"a", "b", "c"}, {"b", "b"}, true, 1,
       {0, 1, 0}, {}},
      {"a missing name twice in the patch is added once, with its first line", {"a"}, {"x", "a", "x"}, true, 1,
       {2}, {"x"}},
      {"letter case differs: added", {"Data\\a.txt"}, {"data\\a.txt"}, true, 0, {0}, {"data\\a.txt"}},
      {"letter case differs, not adding", {"Data\\a.txt"}, {"data\\a.txt"}, false, 0, {0}, {}},
      {"missing names once each, in the order they first come", {"x"}, {"y", "x", "z", "x", "y"}, true, 1, {2},
       {"y", "z"}},
      {"names of exactly 260 bytes fill the field", {GbkText(260, 'L')}, {GbkText(260, 'L'), GbkText(260, 'M')}, true, 1,
       {1}, {GbkText(260, 'M')}},
      {"GBK names with 0x5C and 0x7C trail bytes", {"图\\誠.dds", "图\\東.dds"}, {"图\\東.dds", "图\\誠.dds"}, true, 2,
       {2, 1}, {}},
  };
  for (const Case& c : cases) {
    std::vector<StoredFile> files;
    // Entry j's stream is 4 + j bytes of its own letter, so every stream is distinct.
    for (std::size_t j = 0; j < c.archive_names.size(); ++j)
      files.push_back({c.archive_names[j], StreamBytes(static_cast<char>('a' + j), 4 + j), 1});
    std::vector<PatchEntry> entries;
    for (std::size_t i = 0; i < c.patch_names.size(); ++i)
      entries.push_back({c.patch_names[i], StreamBytes(static_cast<char>('P' + i), 3 + i), static_cast<std::int32_t>(i)});
    // 304 x 5 free bytes leave room for up to five added entries without moving any stream.
    const ByteString before = fixtures::BuildArchive(files, 304 * 5);
    PutArchive(before);
    PutPatch(fixtures::MakePatch(entries));
    const patchmaker::InstallResult r = Install(c.add_missing);
    ASSERT_EQ(r.outcome, InstallOutcome::kInstalled) << c.what << Describe(ui_.messages());
    EXPECT_EQ(r.found, c.found) << c.what;
    EXPECT_EQ(r.entry_count, static_cast<int>(c.patch_names.size())) << c.what;

    const fixtures::ParsedArchive after = fixtures::ParseArchive(Archive());
    const fixtures::ParsedArchive original = fixtures::ParseArchive(before);
    ASSERT_EQ(after.count, static_cast<std::int32_t>(files.size() + c.added.size())) << c.what;
    for (std::size_t j = 0; j < files.size(); ++j) {
      const int line = c.repointed_to_line[j];
      // An unchanged entry must still read its old stream; a re-pointed one reads its line's
      // stream.
      const ByteString expected = line == 0 ? files[j].stream : entries[line - 1].stream;
      EXPECT_EQ(fixtures::StreamOf(after, after.entries[j]), expected) << c.what << ", entry " << j + 1;
      if (line != 0) {
        EXPECT_EQ(after.entries[j].uncompressed_size, line - 1) << c.what;
      }
      // Names are never rewritten, only the offset and sizes.
      EXPECT_EQ(ToHex(after.entries[j].name), ToHex(original.entries[j].name)) << c.what;
    }
    for (std::size_t i = 0; i < c.added.size(); ++i) {
      const ArchiveIndexEntry& e = after.entries[files.size() + i];
      EXPECT_EQ(ToHex(e.name), ToHex(c.added[i])) << c.what;
      // Finds the added name's first line in the patch; the new entry must carry that line's
      // stream.
      std::size_t first = 0;
      while (c.patch_names[first] != c.added[i]) ++first;
      EXPECT_EQ(fixtures::StreamOf(after, e), entries[first].stream) << c.what << ": first line's values";
    }
    ui_.Clear();
  }
}

// 100 lines, each matching one entry. The expected 28 for 29 of 100 and 56 for 57 of 100 match a
// share formed in floating point and then cut toward zero: 0.29 x 100 comes out just under 29.
TEST_F(InstallTest, ProgressIsTheShareOfMatchesCutTowardZero) {
  std::vector<StoredFile> files;
  std::vector<PatchEntry> entries;
  for (int i = 0; i < 100; ++i) {
    files.push_back({"f" + std::to_string(i), StreamBytes('f', 2), 2});
    entries.push_back({"f" + std::to_string(i), StreamBytes('g', 1), 1});
  }
  PutArchive(fixtures::BuildArchive(files));
  PutPatch(fixtures::MakePatch(entries));
  patchmaker::InstallRequest request = Request();
  // Two bars: each position goes to both.
  request.progress_bars = {"进度条2", "进度条1"};
  ASSERT_EQ(patchmaker::ApplyPatchToArchive(ui_, host::PlatformFiles(), request).outcome, InstallOutcome::kInstalled);
  const std::vector<int> positions = ui_.positions("进度条2");
  ASSERT_EQ(positions.size(), 100u);
  EXPECT_EQ(positions[28], 28) << "29 of 100";
  EXPECT_EQ(positions[56], 56) << "57 of 100";
  EXPECT_EQ(positions[99], 100);
  EXPECT_EQ(ui_.positions("进度条1"), positions) << "every bar shows the same";

  ui_.Clear();
  // Three of three: 1 of 3 gives 33, 2 of 3 gives 66, then 100.
  PutArchive(fixtures::BuildArchive({{"a", "1", 1}, {"b", "2", 1}, {"c", "3", 1}}));
  PutPatch(fixtures::MakePatch({{"a", "x", 1}, {"b", "y", 1}, {"c", "z", 1}}));
  ASSERT_EQ(Install().outcome, InstallOutcome::kInstalled);
  EXPECT_EQ(ui_.positions("进度条2"), (std::vector<int>{33, 66, 100}));
}

// What an install does, in one sequence: its progress and messages, and the
// archive's writes (named by where they land), flushes and close.
class InstallSequence : public host::Framework, public host::ForwardingFiles {
 public:
  // length is the archive's size before the install; writes at or past it are named "append".
  InstallSequence(GbkText archive, std::uint64_t length)
      : ForwardingFiles(host::PlatformFiles()), archive_(std::move(archive)), length_(length) {}

  // Steps joined by ", " in the order they happen.
  std::string steps;

  void ShowMessage(const GbkText& /*text*/, const GbkText& /*caption*/) override { Add("message"); }
  void SetProgress(const GbkText& /*unit*/, int position) override { Add("progress " + std::to_string(position)); }

  // Only the archive's handle is wrapped; the patch and any failed open pass straight through.
  std::unique_ptr<host::File> Open(const GbkText& path, host::OpenMode mode, host::OpenError* why) override {
    std::unique_ptr<host::File> file = inner().Open(path, mode, why);
    if (!file || path != archive_) return file;
    return std::make_unique<Recorded>(std::move(file), this);
  }

 private:
  void Add(const std::string& step) { steps += (steps.empty() ? "" : ", ") + step; }

  // Records the archive's writes, flushes, truncations and close in the owner's steps; reads and
  // Length are forwarded without a record.
  class Recorded : public host::File {
   public:
    Recorded(std::unique_ptr<host::File> inner, InstallSequence* owner) : inner_(std::move(inner)), owner_(owner) {}
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
      return inner_->ReadAt(offset, data, size);
    }
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
      // A 4-byte write at offset 50 is the count field; any other write before the old end is an
      // index write.
      owner_->Add(offset == 50 && size == 4 ? "count" : offset >= owner_->length_ ? "append" : "index");
      return inner_->WriteAt(offset, data, size);
    }
    bool Length(std::uint64_t* length) override { return inner_->Length(length); }
    bool Flush() override {
      owner_->Add("flush");
      return inner_->Flush();
    }
    bool Truncate(std::uint64_t length) override {
      owner_->Add("truncate");
      return inner_->Truncate(length);
    }
    bool Close() override {
      owner_->Add("close");
      return inner_->Close();
    }

   private:
    std::unique_ptr<host::File> inner_;
    // Not owned; the InstallSequence that opened the file must outlive it.
    InstallSequence* owner_;
  };

  GbkText archive_;
  std::uint64_t length_;
};

// The data block reaches the disk before any entry points at it, entries before the count that
// makes new ones visible, and when adding, the final 100 shows only after the archive is closed.
TEST_F(InstallTest, ProgressMovesBeforeTheFirstWriteAndEverythingIsOnTheDiskWhenItEnds) {
  const struct {
    const char* what;
    std::size_t free_bytes;
    std::vector<PatchEntry> patch;
    const char* steps;
  } cases[] = {
      {"re-point only: the matches' shares, then the writes, a flush last", 0,
       {{"b", StreamBytes('B', 5), 9}, {"c", StreamBytes('C', 7), 12}},
       "progress 50, progress 100, append, flush, index, flush, close"},
      {"adding a name: 100 once the count is on the disk", 400,
       {{"c", StreamBytes('C', 7), 12}, {"x", StreamBytes('X', 3), 3}},
       "progress 50, append, flush, index, flush, index, flush, count, flush, close, progress 100"},
  };
  for (const auto& c : cases) {
    const ByteString before = fixtures::BuildArchive(Abc(), c.free_bytes);
    PutArchive(before);
    PutPatch(fixtures::MakePatch(c.patch));
    InstallSequence sequence(patchmaker::ArchivePath(dir_.path()), before.size());
    // One object serves as both the framework and the files.
    ASSERT_EQ(patchmaker::ApplyPatchToArchive(sequence, sequence, Request()).outcome, InstallOutcome::kInstalled)
        << c.what;
    EXPECT_EQ(sequence.steps, c.steps) << c.what;
  }
}

TEST_F(InstallTest, AddingNamesEndsAt100WheneverALineMatchedNoEntry) {
  // patchmaker's bars end at 100 once a line matched no entry, also when no
  // name is left to add; without adding (patchsetup) they keep the matches'
  // share.
  const struct {
    const char* what;
    std::vector<const char*> lines;
    std::vector<int> adding, not_adding;
  } cases[] = {
      {"b b: the second line never matches and b is not added again", {"b", "b"}, {50, 100}, {50}},
      {"c x: x is added", {"c", "x"}, {50, 100}, {50}},
      {"x y: nothing matches", {"x", "y"}, {100}, {}},
      {"c b: the last match shows 100", {"c", "b"}, {50, 100}, {50, 100}},
      {"n = 0: the bars stay", {}, {}, {}},
  };
  // Each case runs with and without adding, on an archive with 400 free bytes so that adding never
  // moves a stream.
  for (const auto& c : cases) {
    for (const bool adding : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (adding ? ", adding" : ", not adding"));
      PutArchive(fixtures::BuildArchive(Abc(), 400));
      std::vector<PatchEntry> entries;
      // Every line has the same stream and sizes; only the names differ.
      for (const char* name : c.lines) entries.push_back({name, StreamBytes('P', 3), 4});
      PutPatch(fixtures::MakePatch(entries));
      ASSERT_EQ(Install(adding).outcome, InstallOutcome::kInstalled) << Describe(ui_.messages());
      EXPECT_EQ(ui_.positions("进度条2"), adding ? c.adding : c.not_adding);
      ui_.Clear();
    }
  }
}

// An empty patch shows no progress and no message and leaves the archive byte for byte as it was.
TEST_F(InstallTest, EmptyPatchChangesNothingAndSucceeds) {
  const ByteString before = fixtures::BuildArchive(Abc());
  PutArchive(before);
  PutPatch(fixtures::MakePatch({}));
  const patchmaker::InstallResult r = Install();
  EXPECT_EQ(r.outcome, InstallOutcome::kInstalled);
  EXPECT_EQ(r.found, 0);
  EXPECT_EQ(r.entry_count, 0);
  EXPECT_EQ(Archive(), before);
  EXPECT_TRUE(ui_.progress().empty());
  EXPECT_TRUE(ui_.messages().empty());
}

// The v01 patch has entry count 2, the data "AAAANN", text index lines "name|offset|size|inflated"
// ending in CR LF, and data length 6. Line a takes "AAAA"; "new" matches nothing and is not added,
// so the archive keeps three entries and grows by the six-byte block, 1000 to 1006.
TEST_F(InstallTest, OldFormatInstallsWithoutAddingNames) {
  PutArchive(fixtures::BuildArchive(Abc()));
  const GbkText index = "a|0|4|5\r\nnew|4|2|2\r\n";
  PutPatch(fixtures::MakeRawPatch(PatchVersion::kV01, 2, "AAAANN", index, 6));
  const patchmaker::InstallResult r = Install(false, PatchVersion::kV01);
  ASSERT_EQ(r.outcome, InstallOutcome::kInstalled) << Describe(ui_.messages());
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(r.entry_count, 2);
  EXPECT_EQ(ui_.positions("进度条2"), std::vector<int>{50}) << "no 100 without added names";
  const fixtures::ParsedArchive after = fixtures::ParseArchive(Archive());
  EXPECT_EQ(after.count, 3);
  EXPECT_EQ(after.bytes.size(), 1006u);
  EXPECT_EQ(fixtures::StreamOf(after, after.entries[0]), "AAAA");
}

TEST_F(InstallTest, RefusesBeforeWritingAnything) {
  const ByteString archive = fixtures::BuildArchive(Abc());
  const ByteString good = fixtures::MakePatch({{"a", "12345", 9}});
  // 261 bytes, one more than the 260-byte name field holds.
  const GbkText long_name(261, 'n');
  struct Case {
    const char* what;
    ByteString patch;
    Message message;
  } cases[] = {
      {"patch of the old format", fixtures::MakeRawPatch(PatchVersion::kV01, 1, "12345", "a|0|5|9\r\n", 5),
       kInstallPatchOpenFailed},
      {"111-byte patch", good.substr(0, 111), kInstallPatchOpenFailed},
      {"index lies about n", fixtures::MakeRawPatch(PatchVersion::kV02, 3, "12345", "a|0|5|9\r\nb|0|5|9\r\n", 5),
       kPatchDamaged},
      {"data block cut short", good.substr(0, 122), kPatchDamaged},
      {"negative n", fixtures::MakeRawPatch(PatchVersion::kV02, -2, "12345", "a|0|5|9\r\n", 5), kPatchDamaged},
      {"negative L", fixtures::MakeRawPatch(PatchVersion::kV02, 1, "12345", "a|0|5|9\r\n", -1), kPatchDamaged},
      {"negative offset", fixtures::MakeRawPatch(PatchVersion::kV02, 1, "12345", "a|-5|5|9\r\n", 5), kPatchDamaged},
      {"negative size", fixtures::MakeRawPatch(PatchVersion::kV02, 1, "12345", "a|0|-1|9\r\n", 5), kPatchDamaged},
      {"stream beyond the data block", fixtures::MakeRawPatch(PatchVersion::kV02, 1, "12345", "a|3|5|9\r\n", 5),
       kPatchDamaged},
      {"name to add longer than 260 bytes", fixtures::MakePatch({{long_name, "12345", 9}}), kPatchDamaged},
  };
  for (const Case& c : cases) {
    PutArchive(archive);
    PutPatch(c.patch);
    ExpectRefused(&archive, InstallOutcome::kPatchUnusable, c.message, c.what);
    // A refusal never writes the patch file either.
    EXPECT_EQ(fixtures::ReadFile(PatchPath()), c.patch) << c.what << ": the patch was changed";
  }

  // A patch that cannot be opened at all.
  PutArchive(archive);
  // A missing patch shows the open-failed message and leaves the archive as it was.
  patchmaker::InstallRequest request = Request();
  request.patch_path = dir_.File("missing.patch2");
  EXPECT_EQ(patchmaker::ApplyPatchToArchive(ui_, host::PlatformFiles(), request).outcome, InstallOutcome::kPatchUnusable);
  EXPECT_EQ(ui_.messages(), std::vector<Message>{kInstallPatchOpenFailed});
  EXPECT_EQ(Archive(), archive);
  ui_.Clear();
}

// The same over-long name that is refused when it would be added is harmless when names are never
// added: it needs no field.
TEST_F(InstallTest, LongNamesThatAreNotAddedDoNoHarm) {
  const ByteString archive = fixtures::BuildArchive(Abc());
  PutArchive(archive);
  PutPatch(fixtures::MakePatch({{"a", "12345", 9}, {GbkText(300, 'n'), "678", 3}}));
  const patchmaker::InstallResult r = Install(false);
  EXPECT_EQ(r.outcome, InstallOutcome::kInstalled) << "patchsetup never adds, so the name never needs a field";
  EXPECT_EQ(r.found, 1);
}

// With no Data.vnt the install must not create one.
TEST_F(InstallTest, RefusesAMissingOrDamagedArchive) {
  const ByteString patch = fixtures::MakePatch({{"x", "12345", 9}});
  PutPatch(patch);
  ExpectRefused(nullptr, InstallOutcome::kArchiveNotOpened, kArchiveMissing, "no Data.vnt");
  EXPECT_EQ(fixtures::ReadFile(PatchPath()), patch);

  ByteString negative = fixtures::BuildArchive(Abc());
  // Byte 53 is the high byte of the little-endian count at 50, so 0x80 makes it negative.
  negative[53] = '\x80';
  ByteString too_many = fixtures::BuildArchive(Abc());
  too_many[50] = 4;  // 54 + 304 x 4 = 1270 > 1000
  // Two entries with empty streams make a file of only header and index, 54 + 608 = 662 bytes; one
  // byte less cuts the index.
  const ByteString index_only = fixtures::BuildArchive({{"a", "", 0}, {"b", "", 0}}).substr(0, 54 + 304 * 2 - 1);
  const struct {
    const char* what;
    ByteString archive;
  } cases[] = {
      {"negative count", negative},
      {"count beyond the file", too_many},
      {"index cut by one byte", index_only},
      {"shorter than the count field", ByteString(52, 'h')},
      {"empty file", ""},
  };
  // Each damaged archive gets the same message and is kept as it was.
  for (const auto& c : cases) {
    PutArchive(c.archive);
    ExpectRefused(&c.archive, InstallOutcome::kArchiveDamaged, kArchiveDamaged, c.what);
  }
}

// Offsets are signed 32-bit: an archive that reaches 2^31 - 1 bytes, or that
// the patch would carry past it, is sound and full. The archives here are
// sparse: only their index is on the disk.
TEST_F(InstallTest, AFullArchiveIsSaidToBeFull) {
  constexpr std::uint64_t kLast = 0x7FFFFFFF;  // 2^31 - 1
  const ByteString stream = StreamBytes('Z', 5);
  // A five-byte data block for entry a.
  PutPatch(fixtures::MakePatch({{"a", stream, 7}}));
  const Message full{"c错误", "Data.vnt已达到最大容量，无法安装"};
  const struct {
    const char* what;
    std::uint64_t length;
    bool installs;
  } cases[] = {
      {"at 2^31 - 1", kLast, false},
      {"past it", kLast + 4096, false},
      {"the data block would end one byte past it", kLast - stream.size() + 1, false},
      {"the data block ends at it", kLast - stream.size(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const GbkText path = patchmaker::ArchivePath(dir_.path());
    // Removed first so each case starts from a freshly written file.
    std::filesystem::remove(host::NativePath(path));
    PutArchive(fixtures::BuildArchive(Abc()));
    // Only the length changes: entry a still points at 966, and everything past the written bytes
    // reads as zeros.
    std::filesystem::resize_file(host::NativePath(path), c.length);
    const patchmaker::InstallResult r = Install();
    const std::unique_ptr<host::File> archive = host::PlatformFiles().OpenForReading(path);
    ASSERT_NE(archive, nullptr);
    std::uint64_t length = 0;
    ASSERT_TRUE(archive->Length(&length));
    char fields[12];
    // Entry a's data offset and its two sizes, 12 bytes from the start of its fields.
    ASSERT_EQ(archive->ReadAt(patchmaker::kArchiveIndexAt + patchmaker::kDataOffsetInEntry, fields, 12), 12u);
    if (c.installs) {
      EXPECT_EQ(r.outcome, InstallOutcome::kInstalled);
      EXPECT_TRUE(ui_.messages().empty());
      EXPECT_EQ(length, kLast);
      // Entry a now points at the old end, where the block landed.
      EXPECT_EQ(patchmaker::Int32At(fields), static_cast<std::int32_t>(c.length)) << "entry a points at the block";
    } else {
      EXPECT_EQ(r.outcome, InstallOutcome::kArchiveFull);
      EXPECT_EQ(ui_.messages(), std::vector<Message>{full}) << Describe(ui_.messages());
      EXPECT_EQ(length, c.length) << "nothing appended";
      // Entry a still points at 966, where its old stream begins.
      EXPECT_EQ(patchmaker::Int32At(fields), 966) << "entry a as it was, right after the index";
    }
    ui_.Clear();
  }
  // Removes the large file before the test ends.
  std::filesystem::remove(host::NativePath(patchmaker::ArchivePath(dir_.path())));
}

// Adding entries needs the bytes after the index; whatever lies there moves.
TEST_F(InstallTest, NewEntriesNeverOverwriteFileData) {
  // In each case the room the new entries need overlaps data, or the end of the file, or nothing
  // at all.
  struct Case {
    const char* what;
    std::vector<StoredFile> files;
    std::size_t free_bytes;
    std::vector<PatchEntry> patch;
  } cases[] = {
      {"first file's data follows the index", Abc(), 0, {{"x", StreamBytes('X', 9), 9}}},
      {"free bytes too few for two entries", Abc(), 400, {{"x", StreamBytes('X', 9), 9}, {"y", StreamBytes('Y', 4), 4}}},
      {"re-pointed file's old data may go", Abc(), 0, {{"a", StreamBytes('A', 3), 3}, {"x", StreamBytes('X', 9), 9}}},
      {"archive that is only a header and an index", {{"a", "", 0}, {"b", "", 0}}, 0,
       {{"x", StreamBytes('X', 9), 9}, {"b", StreamBytes('B', 2), 2}}},
      {"archive with no entries", {}, 0, {{"x", StreamBytes('X', 9), 9}, {"y", StreamBytes('Y', 1), 1}}},
      {"two entries sharing one stream", {{"a", StreamBytes('s', 6), 6}, {"b", "", 0}}, 0,
       {{"x", StreamBytes('X', 9), 9}}},
  };
  for (Case& c : cases) {
    ByteString before = fixtures::BuildArchive(c.files, c.free_bytes);
    // The label picks the one case that needs the index edited by hand: entry a's offset and
    // compressed size, 8 bytes at 54 + 260, are copied over b's at 54 + 304 + 260.
    if (std::string(c.what) == "two entries sharing one stream") {
      // Entry b points at a's stream as well.
      before.replace(54 + 304 + 260, 8, before.substr(54 + 260, 8));
    }
    PutArchive(before);
    PutPatch(fixtures::MakePatch(c.patch));
    const patchmaker::InstallResult r = Install();
    ASSERT_EQ(r.outcome, InstallOutcome::kInstalled) << c.what << Describe(ui_.messages());

    // Each name maps to the streams it may point at after the install.
    std::multimap<GbkText, ByteString> allowed;
    const fixtures::ParsedArchive original = fixtures::ParseArchive(before);
    for (const ArchiveIndexEntry& e : original.entries) allowed.emplace(e.name, fixtures::StreamOf(original, e));
    // Only the patch's streams count for its names: each must point at the new one.
    for (const PatchEntry& p : c.patch) allowed.erase(p.name);
    // A patched name may point only at its own line's stream.
    for (const PatchEntry& p : c.patch) allowed.emplace(p.name, p.stream);
    const ByteString after = Archive();
    EXPECT_TRUE(fixtures::ArchiveIsSound(after, before, allowed)) << c.what;
    const fixtures::ParsedArchive parsed = fixtures::ParseArchive(after);
    // Originals plus one entry for each patch name the archive lacks.
    std::size_t names = original.entries.size();
    for (const PatchEntry& p : c.patch) {
      bool present = false;
      for (const ArchiveIndexEntry& e : original.entries) present = present || e.name == p.name;
      names += present ? 0 : 1;
    }
    EXPECT_EQ(parsed.entries.size(), names) << c.what;
    ui_.Clear();
  }
}

// An index longer than the pieces it is read in: matches, moved streams and
// neighbouring entries on both sides of the pieces' borders.
TEST_F(InstallTest, ALargeIndexReadInPieces) {
  std::vector<StoredFile> files;
  // 1300 one-byte streams after an index of 54 + 1300 x 304 bytes.
  for (int j = 0; j < 1300; ++j) files.push_back({"f" + std::to_string(j), StreamBytes(static_cast<char>('a' + j % 26), 1), 1});
  const ByteString before = fixtures::BuildArchive(files);
  std::vector<PatchEntry> patch;
  // Matches at both ends and on both sides of 512 and 1024.
  for (const int j : {0, 510, 511, 512, 513, 1023, 1024, 1299})
    patch.push_back({"f" + std::to_string(j), StreamBytes('P', 2 + j % 7), j});
  // Three new entries need 912 bytes after the index: the streams of 912 entries move.
  for (int k = 0; k < 3; ++k) patch.push_back({"new" + std::to_string(k), StreamBytes('N', 3 + k), k});
  PutArchive(before);
  PutPatch(fixtures::MakePatch(patch));

  const patchmaker::InstallResult r = Install();
  ASSERT_EQ(r.outcome, InstallOutcome::kInstalled) << Describe(ui_.messages());
  EXPECT_EQ(r.found, 8);
  std::multimap<GbkText, ByteString> allowed;
  const fixtures::ParsedArchive original = fixtures::ParseArchive(before);
  for (const ArchiveIndexEntry& e : original.entries) allowed.emplace(e.name, fixtures::StreamOf(original, e));
  for (const PatchEntry& p : patch) allowed.erase(p.name);
  for (const PatchEntry& p : patch) allowed.emplace(p.name, p.stream);
  const ByteString after = Archive();
  EXPECT_TRUE(fixtures::ArchiveIsSound(after, before, allowed));
  const fixtures::ParsedArchive parsed = fixtures::ParseArchive(after);
  ASSERT_EQ(parsed.count, 1303);
  std::set<GbkText> patched;
  for (const PatchEntry& p : patch) patched.insert(p.name);
  int moved = 0;
  for (std::size_t j = 0; j < original.entries.size(); ++j) {
    const ArchiveIndexEntry& e = parsed.entries[j];
    EXPECT_EQ(ToHex(e.name), ToHex(original.entries[j].name)) << j;
    EXPECT_EQ(ToHex(e.reserved), ToHex(original.entries[j].reserved)) << j;
    if (patched.count(e.name) == 0 && e.data_offset != original.entries[j].data_offset) ++moved;
  }
  EXPECT_EQ(moved, 912 - 5) << "of the first 912, f0 and f510 to f513 are re-pointed instead";
  for (int k = 0; k < 3; ++k) EXPECT_EQ(parsed.entries[1300 + k].name, "new" + std::to_string(k));

  // A short read of the last piece refuses before anything is written or shown.
  ui_.Clear();
  PutArchive(before);
  const int last_piece = 4 + 1 + 3;  // the patch's four reads, the count, three pieces
  host::FaultyFiles faulty(host::PlatformFiles());
  // Breaks the third piece of the index, the last read before anything would be written.
  faulty.ShortRead(last_piece);
  EXPECT_EQ(patchmaker::ApplyPatchToArchive(ui_, faulty, Request()).outcome, InstallOutcome::kArchiveDamaged);
  EXPECT_EQ(ui_.messages(), std::vector<Message>{kArchiveDamaged});
  EXPECT_TRUE(ui_.progress().empty());
  // The install stops at the short read: no read follows it, and no write.
  EXPECT_EQ(faulty.reads(), last_piece);
  EXPECT_EQ(faulty.writes(), 0);
  EXPECT_EQ(Archive(), before);
}

// Four installs on four separate folders at once; each must end with a, b, c and the added z.
TEST_F(InstallTest, InstallsOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  std::vector<std::unique_ptr<fixtures::TempDir>> dirs;
  std::vector<host::ScriptedFramework> uis(kThreads);
  std::vector<patchmaker::InstallResult> results(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    dirs.push_back(std::make_unique<fixtures::TempDir>());
    fixtures::WriteFile(patchmaker::ArchivePath(dirs[t]->path()), fixtures::BuildArchive(Abc()));
    fixtures::WriteFile(dirs[t]->File("p.patch2"), fixtures::MakePatch({{"b", StreamBytes('B', 50), 50}, {"z", "zz", 2}}));
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value; each thread writes only its own slot of uis and results.
    threads.emplace_back([&, t] {
      patchmaker::InstallRequest request = Request();
      request.patch_path = dirs[t]->File("p.patch2");
      request.install_directory = dirs[t]->path();
      results[t] = patchmaker::ApplyPatchToArchive(uis[t], host::PlatformFiles(), request);
    });
  }
  // Results are read only after every thread has joined.
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(results[t].outcome, InstallOutcome::kInstalled) << t;
    EXPECT_EQ(fixtures::ParseArchive(fixtures::ReadFile(patchmaker::ArchivePath(dirs[t]->path()))).count, 4) << t;
  }
}

// ---- The install against a model of its own --------------------------------

void PutLe32(ByteString* b, std::size_t at, std::int64_t value) {
  // Byte i takes bits 8i to 8i + 7; going through uint64 keeps a negative value's low bytes in
  // two's complement.
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
}

// The install as the archive's rules describe it, written here apart from the
// code: A is the length before; new entries go right after the index, so
// every stream lying in that room (and no matched entry's) moves, each shared
// stream once, behind the data block, in index order; the data block lands at
// A, or right after the room when the room reaches past A; matched entries
// take the block's place plus their line's offset; the count rises last.
ByteString ModelInstall(const ByteString& before, const std::vector<PatchEntry>& patch, bool add_missing = true) {
  // Everything is taken from the parsed archive and the patch lines; no install code is used.
  const fixtures::ParsedArchive archive = fixtures::ParseArchive(before);
  const std::size_t entries = archive.entries.size();
  std::vector<std::int64_t> offsets;
  ByteString block;
  // offsets[k] is where line k's stream begins in the block: the sum of the earlier streams.
  for (const PatchEntry& p : patch) {
    offsets.push_back(static_cast<std::int64_t>(block.size()));
    block += p.stream;
  }
  // Index of the first line with this name, or -1.
  const auto first_line = [&](const GbkText& name) {
    for (std::size_t k = 0; k < patch.size(); ++k)
      if (patch[k].name == name) return static_cast<int>(k);
    return -1;
  };
  // Entries take the first line of their name until every line has matched;
  // the names no entry took come in once each, in the order they first come.
  std::vector<int> takes(entries, -1);
  std::set<int> matched;
  // With a repeated name in the patch the repeat never enters matched, so the scan runs to the
  // last entry.
  for (std::size_t j = 0; j < entries && matched.size() < patch.size(); ++j) {
    takes[j] = first_line(archive.entries[j].name);
    if (takes[j] >= 0) matched.insert(takes[j]);
  }
  std::vector<GbkText> pending;
  // A line is added only when it is its name's first line and no entry took it.
  for (std::size_t k = 0; k < patch.size(); ++k)
    if (add_missing && first_line(patch[k].name) == static_cast<int>(k) && matched.count(static_cast<int>(k)) == 0)
      pending.push_back(patch[k].name);

  const std::int64_t a = static_cast<std::int64_t>(before.size());
  // The room runs from the current end of the index for 304 bytes per added name.
  const std::int64_t room_begin = 54 + 304 * static_cast<std::int64_t>(entries);
  const std::int64_t room_end = room_begin + 304 * static_cast<std::int64_t>(pending.size());
  // For Abc with no free bytes and two names to add, the room ends at 966 + 608 = 1574, past the
  // old end 1000, so the block lands at 1574 after 574 zeros.
  const std::int64_t block_at = pending.empty() ? a : std::max(a, room_end);
  // Old bytes, then zeros up to the block, then the block.
  ByteString out = before + ByteString(static_cast<std::size_t>(block_at - a), '\0') + block;
  // Keyed by offset and size, so entries sharing one stream move it once and both point at the
  // copy.
  std::map<std::pair<std::int32_t, std::int32_t>, std::int64_t> moved_to;
  std::vector<std::int64_t> new_offset(entries, -1);
  for (std::size_t j = 0; j < entries; ++j) {
    const ArchiveIndexEntry& e = archive.entries[j];
    // Skipped: nothing is added, the entry took a line, its stream is empty, or the stream lies
    // wholly outside the room.
    if (pending.empty() || takes[j] >= 0 || e.compressed_size <= 0 || e.data_offset >= room_end ||
        std::int64_t{e.data_offset} + e.compressed_size <= room_begin)
      continue;
    const auto key = std::make_pair(e.data_offset, e.compressed_size);
    if (moved_to.count(key) == 0) {
      // A moved stream goes after everything so far: the block and the streams moved before it, in
      // index order.
      moved_to[key] = static_cast<std::int64_t>(out.size());
      out += before.substr(static_cast<std::size_t>(e.data_offset), static_cast<std::size_t>(e.compressed_size));
    }
    new_offset[j] = moved_to[key];
  }
  for (std::size_t j = 0; j < entries; ++j) {
    // Data offset at 260 in the entry, compressed size at 264, uncompressed size at 268.
    const std::size_t fields = 54 + 304 * j + 260;
    if (takes[j] >= 0) {
      const PatchEntry& p = patch[static_cast<std::size_t>(takes[j])];
      PutLe32(&out, fields, block_at + offsets[static_cast<std::size_t>(takes[j])]);
      PutLe32(&out, fields + 4, static_cast<std::int64_t>(p.stream.size()));
      PutLe32(&out, fields + 8, p.uncompressed_size);
    } else if (new_offset[j] >= 0) {
      PutLe32(&out, fields, new_offset[j]);
    }
  }
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const auto k = static_cast<std::size_t>(first_line(pending[i]));
    ByteString entry = pending[i];
    // Name padded with zeros to the full entry, so the reserved bytes are zeros.
    entry.resize(304, '\0');
    PutLe32(&entry, 260, block_at + offsets[k]);
    PutLe32(&entry, 264, static_cast<std::int64_t>(patch[k].stream.size()));
    PutLe32(&entry, 268, patch[k].uncompressed_size);
    out.replace(static_cast<std::size_t>(room_begin) + 304 * i, 304, entry);
  }
  // The count changes only when something was added, and last.
  if (!pending.empty()) PutLe32(&out, 50, static_cast<std::int64_t>(entries + pending.size()));
  return out;
}

struct ModelCase {
  const char* what;
  std::vector<StoredFile> files;
  std::size_t free_bytes;
  std::vector<PatchEntry> patch;
};

// 200 entries with streams of 3 to 7 bytes, re-pointed at scattered places with and without added
// names.
std::vector<ModelCase> ModelCases() {
  std::vector<StoredFile> many;
  for (int j = 0; j < 200; ++j)
    many.push_back({"f" + std::to_string(j), StreamBytes(static_cast<char>('a' + j % 26), 3 + j % 5), 9});
  std::vector<PatchEntry> scattered;
  for (const int j : {0, 3, 4, 17, 60, 61, 150, 199})
    scattered.push_back({"f" + std::to_string(j), StreamBytes('P', 2 + j % 7), j});
  std::vector<PatchEntry> scattered_and_new = scattered;
  scattered_and_new.push_back({"new1", StreamBytes('N', 5), 5});
  scattered_and_new.push_back({"new2", StreamBytes('M', 6), 6});
  return {
      {"re-point only", Abc(), 0, {{"b", StreamBytes('B', 5), 9}, {"c", StreamBytes('C', 7), 12}}},
      {"add into free bytes", Abc(), 400, {{"c", StreamBytes('C', 7), 12}, {"x", StreamBytes('X', 3), 4}}},
      {"add over packed data: streams move", Abc(), 0,
       {{"b", StreamBytes('B', 5), 5}, {"x", StreamBytes('X', 3), 3}, {"y", StreamBytes('Y', 2), 2}}},
      {"the room reaches past the end", {{"a", "", 0}, {"b", StreamBytes('b', 4), 4}}, 0,
       {{"x", StreamBytes('X', 9), 9}, {"y", StreamBytes('Y', 1), 1}, {"z", StreamBytes('Z', 2), 2}}},
      {"scattered entries in a longer index", many, 0, scattered},
      {"scattered entries, and names added over packed data", many, 0, scattered_and_new},
  };
}

// The archive must equal the model byte for byte, not only parse the same.
TEST_F(InstallTest, TheArchiveIsExactlyWhatTheModelSays) {
  for (const ModelCase& c : ModelCases()) {
    const ByteString before = fixtures::BuildArchive(c.files, c.free_bytes);
    PutArchive(before);
    PutPatch(fixtures::MakePatch(c.patch));
    const patchmaker::InstallResult r = Install();
    ASSERT_EQ(r.outcome, InstallOutcome::kInstalled) << c.what << Describe(ui_.messages());
    const ByteString after = Archive();
    const ByteString model = ModelInstall(before, c.patch);
    ASSERT_EQ(after.size(), model.size()) << c.what;
    EXPECT_EQ(ToHex(after), ToHex(model)) << c.what;
    ui_.Clear();
  }
}

// ---- The plan, checked without a file --------------------------------------------

patchmaker::PatchFile PatchOf(const std::vector<PatchEntry>& entries) {
  // Builds the parsed patch directly: each line's offset is the block's size so far.
  patchmaker::PatchFile patch;
  for (const PatchEntry& e : entries) {
    patch.lines.push_back({e.name, static_cast<std::int32_t>(patch.data_block.size()),
                           static_cast<std::int32_t>(e.stream.size()), e.uncompressed_size});
    patch.data_block += e.stream;
  }
  patch.entry_count = static_cast<std::int32_t>(entries.size());
  patch.data_length = static_cast<std::int32_t>(patch.data_block.size());
  return patch;
}

// The plan's writes made on a copy of the archive in memory.
ByteString Carry(const ByteString& before, const patchmaker::PatchFile& patch, const patchmaker::InstallPlan& plan) {
  ByteString moved;
  // Moved streams are taken from the old bytes in plan order and written as one run.
  for (const patchmaker::MovedStream& m : plan.moved)
    moved += before.substr(static_cast<std::size_t>(m.from), static_cast<std::size_t>(m.size));
  ByteString out = before;
  using Kind = patchmaker::InstallWrite::Kind;
  for (const patchmaker::InstallWrite& w : plan.writes) {
    ByteString bytes;
    switch (w.kind) {
      // A flush carries no bytes.
      case Kind::kFlush: continue;
      case Kind::kZeros: bytes.assign(static_cast<std::size_t>(w.size), '\0'); break;
      case Kind::kDataBlock: bytes = patch.data_block; break;
      case Kind::kMovedStreams: bytes = moved; break;
      default: bytes = w.bytes; break;
    }
    // Each write's stated size must match the bytes it writes.
    EXPECT_EQ(bytes.size(), w.size);
    // A write past the end grows the copy with zeros, as the file grows.
    if (out.size() < w.at + bytes.size()) out.resize(static_cast<std::size_t>(w.at) + bytes.size(), '\0');
    out.replace(static_cast<std::size_t>(w.at), bytes.size(), bytes);
  }
  return out;
}

std::string KindsOf(const patchmaker::InstallPlan& plan) {
  std::string out;
  for (const patchmaker::InstallWrite& w : plan.writes) {
    // Indexed by the kind's value, so these names must follow the order of InstallWrite::Kind.
    static const char* const kNames[] = {"zeros", "block", "moved", "span", "new", "count", "flush"};
    out += std::string(out.empty() ? "" : " ") + kNames[static_cast<int>(w.kind)];
  }
  return out;
}

// PlanInstall works on the parsed patch and the archive's bytes in memory; its writes carried out
// in order on a copy must give the model's archive, and its kinds must come in the order shown.
TEST(InstallPlan, ItsWritesInOrderGiveTheModelsArchive) {
  struct Case {
    const char* what;
    std::size_t model_case;
    const char* kinds;
  } cases[] = {
      {"re-point only: the block, then the entries, then all on the disk", 0, "block flush span flush"},
      {"add into free bytes: the count after the entries are on the disk", 1,
       "block flush span flush new flush count flush"},
      {"moved streams follow the block; entries point away before new ones overwrite", 5,
       "block moved flush span span span flush new flush count flush"},
      {"the room reaches past the end: zeros up to it", 2, "zeros block moved flush span flush new flush count flush"},
  };
  const std::vector<ModelCase> models = ModelCases();
  for (const Case& c : cases) {
    const ModelCase& m = models[c.model_case];
    const ByteString before = fixtures::BuildArchive(m.files, m.free_bytes);
    const patchmaker::PatchFile patch = PatchOf(m.patch);
    patchmaker::InstallPlan plan;
    // true asks for missing names to be added.
    ASSERT_EQ(patchmaker::PlanInstall(patch, true, before, &plan), patchmaker::PlanStatus::kOk) << c.what;
    EXPECT_EQ(KindsOf(plan), c.kinds) << c.what;
    EXPECT_EQ(ToHex(Carry(before, patch, plan)), ToHex(ModelInstall(before, m.patch))) << c.what;
  }
}

TEST(InstallPlan, NeighboursLessThanAPageApartShareOneWrite) {
  // 100 entries of 304 bytes; a page holds 13 of them.
  std::vector<StoredFile> files;
  for (int j = 0; j < 100; ++j) files.push_back({"f" + std::to_string(j), StreamBytes('s', 4), 4});
  const ByteString before = fixtures::BuildArchive(files);
  struct Case {
    std::vector<int> entries;
    std::vector<std::pair<int, int>> spans;  // first and last entry of each write
  } cases[] = {
      {{7}, {{7, 7}}},
      {{7, 8, 9}, {{7, 9}}},
      {{0, 13, 26, 39}, {{0, 39}}},  // 13 entries apart: the next fields lie 3940 bytes on
      {{0, 14}, {{0, 0}, {14, 14}}},  // 14 apart: 4244 bytes
      {{5, 10, 40, 41, 99}, {{5, 10}, {40, 41}, {99, 99}}},
  };
  for (const Case& c : cases) {
    std::vector<PatchEntry> patch;
    for (const int j : c.entries) patch.push_back({"f" + std::to_string(j), StreamBytes('N', 3 + j % 4), j});
    const patchmaker::PatchFile file = PatchOf(patch);
    patchmaker::InstallPlan plan;
    ASSERT_EQ(patchmaker::PlanInstall(file, true, before, &plan), patchmaker::PlanStatus::kOk);
    const ByteString model = ModelInstall(before, patch);
    std::vector<std::pair<int, int>> spans;
    // Each span must start at an entry's data offset, 260 bytes in, and end after the last entry's
    // two sizes, 272 bytes in; the bytes between come out as the model leaves them.
    for (const patchmaker::InstallWrite& w : plan.writes) {
      if (w.kind != patchmaker::InstallWrite::Kind::kIndexSpan) continue;
      // The entries holding the span's first and last bytes.
      const auto first = static_cast<int>((w.at - 54) / 304), last = static_cast<int>((w.at + w.size - 54 - 1) / 304);
      EXPECT_EQ((w.at - 54) % 304, 260u) << "from the first entry's data offset";
      EXPECT_EQ((w.at + w.size - 54) % 304, 272u) << "to the last entry's sizes";
      spans.emplace_back(first, last);
      EXPECT_EQ(ToHex(w.bytes), ToHex(model.substr(static_cast<std::size_t>(w.at), static_cast<std::size_t>(w.size))))
          << "the span as it will stand, the bytes between unchanged";
    }
    EXPECT_EQ(spans, c.spans) << "entries " << testing::PrintToString(c.entries);
  }
}

// ---- Turns on one archive ---------------------------------------------------------

TEST_F(InstallTest, AnArchiveAnotherInstallHoldsIsRefusedOrWaitedFor) {
  // HoldElsewhere marks the archive as taken by another install. Without waiting, the install is
  // refused with kBusy; with wait_for_turn, the WhenWaiting callback runs the other install to its
  // end and releases the turn.
  const ByteString before = fixtures::BuildArchive(Abc());
  PutArchive(before);
  const std::vector<PatchEntry> ours = {{"b", StreamBytes('B', 5), 9}, {"x", StreamBytes('X', 3), 4}};
  PutPatch(fixtures::MakePatch(ours));
  const host::FileIdentity archive = fixtures::IdentityOf(patchmaker::ArchivePath(dir_.path()));
  host::ScriptedArchiveLocks locks;
  patchmaker::InstallRequest request = Request();
  request.locks = &locks;

  // Refused: nothing read, nothing written, no progress.
  locks.HoldElsewhere(archive);
  // No breaks are set, so this layer only counts.
  host::FaultyFiles counting(host::PlatformFiles());
  const patchmaker::InstallResult refused = patchmaker::ApplyPatchToArchive(ui_, counting, request);
  EXPECT_EQ(refused.outcome, InstallOutcome::kBusy);
  EXPECT_EQ(ui_.messages(), std::vector<Message>{Message({"提示", "正在安装补丁，请等待安装完成"})});
  // Zero reads and writes: the turn is asked for before the patch or the archive is read.
  EXPECT_EQ(counting.reads() + counting.writes(), 0);
  EXPECT_TRUE(ui_.progress().empty());
  EXPECT_EQ(Archive(), before);
  ui_.Clear();

  // Waited for: the other process's install ends first, then ours follows it.
  const std::vector<PatchEntry> theirs = {{"c", StreamBytes('T', 4), 4}, {"x", StreamBytes('Y', 2), 2}};
  const GbkText their_patch = dir_.File("theirs.patch2");
  fixtures::WriteFile(their_patch, fixtures::MakePatch(theirs));
  // The callback receives the identity being waited for, which must be this archive's.
  locks.WhenWaiting([&](const host::FileIdentity& held) {
    EXPECT_TRUE(held == archive);
    host::ScriptedFramework their_ui;
    patchmaker::InstallRequest other = Request();
    other.patch_path = their_patch;
    EXPECT_EQ(patchmaker::ApplyPatchToArchive(their_ui, host::PlatformFiles(), other).outcome, InstallOutcome::kInstalled);
    locks.ReleaseElsewhere(held);
  });
  request.wait_for_turn = true;
  EXPECT_EQ(patchmaker::ApplyPatchToArchive(ui_, host::PlatformFiles(), request).outcome, InstallOutcome::kInstalled);
  EXPECT_EQ(locks.waits(), 1);
  EXPECT_TRUE(ui_.messages().empty());
  // Their install came first, then ours on top of its result.
  EXPECT_EQ(ToHex(Archive()), ToHex(ModelInstall(ModelInstall(before, theirs), ours)));
}

// The machine's own turns: one holder at a time, whoever asks, and free again
// once given back.
TEST_F(InstallTest, ThePlatformsTurnsKeepInstallsApart) {
  const ByteString before = fixtures::BuildArchive(Abc());
  PutArchive(before);
  const std::vector<PatchEntry> patch = {{"a", StreamBytes('A', 5), 5}, {"n", StreamBytes('N', 3), 3}};
  PutPatch(fixtures::MakePatch(patch));
  const host::FileIdentity archive = fixtures::IdentityOf(patchmaker::ArchivePath(dir_.path()));
  host::ArchiveLocks& locks = host::PlatformArchiveLocks();
  patchmaker::InstallRequest request = Request();
  request.locks = &locks;

  // Another holder on a thread of its own, as a second process would be.
  std::mutex m;
  std::condition_variable changed;
  bool holding = false, release = false;
  // This thread takes the turn, reports it, and keeps it until told to release; the turn goes back
  // when the thread ends.
  std::thread holder([&] {
    std::unique_ptr<host::ArchiveTurn> turn = locks.TryTake(archive);
    std::unique_lock<std::mutex> hold(m);
    holding = turn != nullptr;
    changed.notify_all();
    changed.wait(hold, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> hold(m);
    // Waits until the holder thread has its turn.
    changed.wait(hold, [&] { return holding; });
  }
  // Another thread in the same process is refused too.
  EXPECT_EQ(locks.TryTake(archive), nullptr);
  // The same file however it is spelt: its turn is the file's.
  const GbkText other_spelling = fixtures::OtherSpelling(dir_.path());
  EXPECT_TRUE(fixtures::IdentityOf(patchmaker::ArchivePath(other_spelling)) == archive) << other_spelling;
  EXPECT_EQ(patchmaker::ApplyPatchToArchive(ui_, host::PlatformFiles(), request).outcome, InstallOutcome::kBusy);
  patchmaker::InstallRequest spelt_otherwise = request;
  spelt_otherwise.install_directory = other_spelling;
  EXPECT_EQ(patchmaker::ApplyPatchToArchive(ui_, host::PlatformFiles(), spelt_otherwise).outcome, InstallOutcome::kBusy);
  EXPECT_EQ(Archive(), before);

  // A waiting install goes on once the holder lets go.
  std::thread waiting([&] {
    patchmaker::InstallRequest waits = request;
    waits.wait_for_turn = true;
    host::ScriptedFramework ui;
    EXPECT_EQ(patchmaker::ApplyPatchToArchive(ui, host::PlatformFiles(), waits).outcome, InstallOutcome::kInstalled);
  });
  // Gives the waiting install time to reach its wait; the archive must be unchanged meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Archive(), before) << "still waiting";
  {
    // Set under the mutex so the holder's wait sees it.
    std::lock_guard<std::mutex> hold(m);
    release = true;
  }
  changed.notify_all();
  holder.join();
  waiting.join();
  EXPECT_EQ(ToHex(Archive()), ToHex(ModelInstall(before, patch)));
  // Once both threads are done, the turn can be taken again.
  EXPECT_NE(locks.TryTake(archive), nullptr) << "given back";
}

}  // namespace
