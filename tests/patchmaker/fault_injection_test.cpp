// Installs whose writes fail, or whose process dies, after every possible
// write: the archive must stay sound each time.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "host/platform.h"
#include "host/scripted/faulty_files.h"
#include "host/scripted/forwarding_files.h"
#include "host/scripted/scripted_framework.h"
#include "patchmaker/archive.h"
#include "patchmaker/install_plan.h"
#include "tests/patchmaker/fixtures.h"
#include "tests/support/hex.h"

namespace {

using fixtures::StoredFile;
using fixtures::StreamBytes;
using patchmaker::ByteString;
using patchmaker::GbkText;
using patchmaker::InstallOutcome;
using patchmaker::PatchEntry;
using Message = host::ScriptedFramework::Message;

// One test case: the archive's starting files, the free-byte count passed to BuildArchive, and the
// patch entries to install. The what field is the label printed with every failing expectation.
struct Scenario {
  const char* what;
  std::vector<StoredFile> files;
  std::size_t free_bytes;
  std::vector<PatchEntry> patch;
};

// There are four cases. The first only re-points existing names, and the second re-points and adds
// with 400 free bytes. The third adds with no free bytes, so streams must move, and the fourth
// adds to an archive whose one entry has an empty stream of size 0.
std::vector<Scenario> Scenarios() {
  const std::vector<StoredFile> abc = {
      {"a", StreamBytes('a', 10), 10}, {"b", StreamBytes('b', 12), 12}, {"c", StreamBytes('c', 700), 700}};
  return {
      {"re-point only", abc, 0, {{"b", StreamBytes('B', 5), 5}, {"c", StreamBytes('C', 7), 7}}},
      {"re-point and add into free bytes", abc, 400, {{"c", StreamBytes('C', 7), 7}, {"x", StreamBytes('X', 3), 3}}},
      {"add over packed data: streams move", abc, 0,
       {{"b", StreamBytes('B', 5), 5}, {"x", StreamBytes('X', 3), 3}, {"y", StreamBytes('Y', 2), 2}}},
      {"add to an archive that is only its index", {{"a", "", 0}}, 0, {{"x", StreamBytes('X', 30), 30}}},
  };
}

// Each test loops over all scenarios and calls Prepare before every install, so dir_, before_ and
// allowed_ are rebuilt each round. ui_ keeps its messages until Clear is called, which is why each
// round ends with ui_.Clear().
class FaultInjectionTest : public testing::Test {
 protected:
  void SetUp() override { fixtures::BindLibrary(); }

  // Writes a fresh archive and patch file into the temp directory. It then maps each name both to
  // the stream it had before and to the stream the patch gives it. The map is a multimap because a
  // name such as "b" can be in both, and ArchiveIsSound accepts either.
  void Prepare(const Scenario& s) {
    before_ = fixtures::BuildArchive(s.files, s.free_bytes);
    fixtures::WriteFile(patchmaker::ArchivePath(dir_.path()), before_);
    fixtures::WriteFile(dir_.File("p.patch2"), fixtures::MakePatch(s.patch));
    // Emplace on a multimap never replaces, so without this clear the previous scenario's streams
    // would stay acceptable.
    allowed_.clear();
    const fixtures::ParsedArchive original = fixtures::ParseArchive(before_);
    for (const patchmaker::ArchiveIndexEntry& e : original.entries)
      allowed_.emplace(e.name, fixtures::StreamOf(original, e));
    for (const PatchEntry& p : s.patch) allowed_.emplace(p.name, p.stream);
  }

  // ApplyPatchToArchive reports through ui_ and is handed the files object, so wrapping that
  // object lets the tests count, break or record its calls.
  patchmaker::InstallResult Install(host::Files& files) {
    patchmaker::InstallRequest r;
    r.patch_path = dir_.File("p.patch2");
    r.install_directory = dir_.path();
    r.progress_bars = {"进度条2"};
    r.key_stream = patchmaker::DefaultPatchKeyStream();
    return patchmaker::ApplyPatchToArchive(ui_, files, r);
  }

  // Returns an AssertionResult so that EXPECT_TRUE prints the reason the archive on disk was
  // judged unsound.
  testing::AssertionResult Sound() {
    return fixtures::ArchiveIsSound(fixtures::ReadFile(patchmaker::ArchivePath(dir_.path())), before_, allowed_);
  }

  // The writes (as the file layer counts them) and flushes made before the
  // first index write: after a failure among them the archive is as it was,
  // its length too, for nothing points at what was appended.
  void Appends(int* writes, int* flushes) {
    // Reads and plans the patch as a check of its own, then walks plan.writes in order up to the
    // first index-related kind. Callers pass zeroed counters, since a failing ASSERT here returns
    // before they are set.
    patchmaker::PatchFile patch;
    const auto file = host::PlatformFiles().OpenForReading(dir_.File("p.patch2"));
    ASSERT_EQ(patchmaker::ReadPatchFile(file.get(), patchmaker::PatchVersion::kV02, patchmaker::DefaultPatchKeyStream(),
                                        true, &patch),
              patchmaker::PatchReadStatus::kOk);
    patchmaker::InstallPlan plan;
    ASSERT_EQ(patchmaker::PlanInstall(patch, true, before_, &plan), patchmaker::PlanStatus::kOk);
    *writes = *flushes = 0;
    using Kind = patchmaker::InstallWrite::Kind;
    // Every kind except kFlush and kZeros counts as one write. A kZeros write counts once per
    // started 2^20 bytes, so size 2,500,000 gives (2,500,000 + 1,048,575) >> 20 = 3, and size 0
    // gives 0.
    for (const patchmaker::InstallWrite& w : plan.writes) {
      if (w.kind == Kind::kIndexSpan || w.kind == Kind::kNewEntries || w.kind == Kind::kCount) return;
      if (w.kind == Kind::kFlush) {
        ++*flushes;
      } else {
        *writes += w.kind == Kind::kZeros ? static_cast<int>((w.size + (1 << 20) - 1) >> 20) : 1;
      }
    }
  }

  // Writes and flushes of a clean run.
  void Count(const Scenario& s, int* writes, int* flushes) {
    // Runs one unbroken install through a FaultyFiles that fails nothing, only to learn how many
    // writes and flushes it makes. The fault loops then try every k from 1 to that count.
    Prepare(s);
    host::FaultyFiles counting(host::PlatformFiles());
    ASSERT_EQ(Install(counting).outcome, InstallOutcome::kInstalled) << s.what;
    *writes = counting.writes();
    *flushes = counting.flushes();
    ui_.Clear();
  }

  fixtures::TempDir dir_;
  host::ScriptedFramework ui_;
  ByteString before_;
  std::multimap<GbkText, ByteString> allowed_;
};

// For each scenario this fails write k for every k, then flush k for every k, then the first
// close. Each run must give kWriteFailed, exactly the one message and a sound archive. A failure
// before the first index write must also leave the file byte-identical to before_.
TEST_F(FaultInjectionTest, EveryFailedWriteIsReportedAndLeavesASoundArchive) {
  const Message write_failed{"c错误", "写入Data.vnt失败"};
  for (const Scenario& s : Scenarios()) {
    int writes = 0, flushes = 0;
    Count(s, &writes, &flushes);
    // These minimums make sure the byte-identical checks below cover at least one write and one
    // flush.
    ASSERT_GE(writes, 2) << s.what;
    int append_writes = 0, append_flushes = 0;
    // Prepare is needed again because Count's install rewrote the archive, and Appends plans
    // against before_ and the patch file.
    Prepare(s);
    Appends(&append_writes, &append_flushes);
    ASSERT_GE(append_flushes, 1) << s.what;
    for (int k = 1; k <= writes; ++k) {
      Prepare(s);
      host::FaultyFiles files(host::PlatformFiles());
      files.FailWrite(k);
      const patchmaker::InstallResult r = Install(files);
      EXPECT_EQ(r.outcome, InstallOutcome::kWriteFailed) << s.what << ", write " << k;
      EXPECT_EQ(ui_.messages(), std::vector<Message>{write_failed}) << s.what << ", write " << k;
      EXPECT_TRUE(Sound()) << s.what << ", write " << k;
      // Only failures in the append phase are held to the exact old bytes. A later failure only
      // has to pass Sound.
      if (k <= append_writes) {
        EXPECT_EQ(fixtures::ReadFile(patchmaker::ArchivePath(dir_.path())), before_) << s.what << ", write " << k;
      }
      ui_.Clear();
    }
    for (int k = 1; k <= flushes; ++k) {
      Prepare(s);
      host::FaultyFiles files(host::PlatformFiles());
      files.FailFlush(k);
      EXPECT_EQ(Install(files).outcome, InstallOutcome::kWriteFailed) << s.what << ", flush " << k;
      EXPECT_EQ(ui_.messages(), std::vector<Message>{write_failed}) << s.what << ", flush " << k;
      EXPECT_TRUE(Sound()) << s.what << ", flush " << k;
      if (k <= append_flushes) {
        EXPECT_EQ(fixtures::ReadFile(patchmaker::ArchivePath(dir_.path())), before_) << s.what << ", flush " << k;
      }
      ui_.Clear();
    }
    // The archive's last close failing is a failed install too.
    Prepare(s);
    // The closes() expectation pins the number of explicit Close calls at one, so FailClose(1) is
    // sure to hit the archive's close.
    host::FaultyFiles closing(host::PlatformFiles());
    closing.FailClose(1);
    EXPECT_EQ(Install(closing).outcome, InstallOutcome::kWriteFailed) << s.what << ", close";
    EXPECT_EQ(ui_.messages(), std::vector<Message>{write_failed}) << s.what << ", close";
    EXPECT_EQ(closing.closes(), 1) << s.what << ": only the archive is closed by hand";
    ui_.Clear();
  }
}

// CrashAfterWrite(k) lets write k go through and then throws SimulatedCrash out of
// ApplyPatchToArchive. The archive left behind must be sound, and no message may have been shown.
TEST_F(FaultInjectionTest, StoppingAfterAnyWriteLeavesASoundArchive) {
  for (const Scenario& s : Scenarios()) {
    int writes = 0, flushes = 0;
    Count(s, &writes, &flushes);
    for (int k = 1; k <= writes; ++k) {
      Prepare(s);
      host::FaultyFiles files(host::PlatformFiles());
      files.CrashAfterWrite(k);
      EXPECT_THROW(Install(files), host::SimulatedCrash) << s.what << ", write " << k;
      EXPECT_TRUE(Sound()) << s.what << ", stopped after write " << k;
      EXPECT_TRUE(ui_.messages().empty()) << s.what;
      ui_.Clear();
    }
    // After the last write the install is whole: every patched name points at its new stream.
    const fixtures::ParsedArchive done = fixtures::ParseArchive(fixtures::ReadFile(patchmaker::ArchivePath(dir_.path())));
    for (const PatchEntry& p : s.patch) {
      bool seen = false;
      for (const patchmaker::ArchiveIndexEntry& e : done.entries)
        if (e.name == p.name) {
          seen = true;
          EXPECT_EQ(fixtures::StreamOf(done, e), p.stream) << s.what;
        }
      EXPECT_TRUE(seen) << s.what << ": " << p.name;
    }
  }
}

// ShortRead(k) makes read k of a clean run come back short. The install must either succeed with
// exactly the clean result, or refuse with one of the three accepted messages without any write.
TEST_F(FaultInjectionTest, EveryShortReadRefusesWithoutWriting) {
  const std::vector<Message> accepted = {{"提示", "打开补丁失败"},
                                         {"提示", "补丁文件已损坏，未安装"},
                                         {"c错误", "Data.vnt已损坏，未安装"}};
  for (const Scenario& s : Scenarios()) {
    Prepare(s);
    host::FaultyFiles counting(host::PlatformFiles());
    ASSERT_EQ(Install(counting).outcome, InstallOutcome::kInstalled);
    const int reads = counting.reads();
    const ByteString clean = fixtures::ReadFile(patchmaker::ArchivePath(dir_.path()));
    for (int k = 1; k <= reads; ++k) {
      Prepare(s);
      ui_.Clear();
      host::FaultyFiles files(host::PlatformFiles());
      files.ShortRead(k);
      const patchmaker::InstallResult r = Install(files);
      const std::vector<Message> shown = ui_.messages();
      if (r.outcome == InstallOutcome::kInstalled) {
        // Only a read of nothing at all (an empty index) may come up short
        // harmlessly: what is installed is what a clean run installs.
        EXPECT_TRUE(shown.empty()) << s.what << ", read " << k;
        EXPECT_EQ(fixtures::ReadFile(patchmaker::ArchivePath(dir_.path())), clean) << s.what << ", read " << k;
        continue;
      }
      // The zero-write check counts writes to every file opened through this FaultyFiles, not only
      // the archive.
      EXPECT_EQ(files.writes(), 0) << s.what << ", read " << k;
      ASSERT_EQ(shown.size(), 1u) << s.what << ", read " << k;
      bool known = false;
      // Title and text are compared together. On a mismatch the text is printed as hex.
      for (const Message& m : accepted) known = known || m == shown[0];
      EXPECT_TRUE(known) << s.what << ", read " << k << ": " << testing_support::ToHex(shown[0].text);
      EXPECT_EQ(fixtures::ReadFile(patchmaker::ArchivePath(dir_.path())), before_) << s.what << ", read " << k;
    }
  }
}

// A power loss keeps what was flushed, and of the writes since the last
// flush any part, in any order (the disk and its cache choose). The file layer
// here records the writes; each state a power loss can leave is rebuilt from
// the archive as it was.
struct Write {
  // Byte offset in the archive. Apply zero-fills the image if this lies past its end.
  std::uint64_t at;
  ByteString bytes;
};

// Only opens whose path equals the archive path exactly are wrapped in Recorded; other files are
// returned unwrapped. The epochs field starts with one empty group, so after n flushes there are
// n+1 groups.
class RecordingFiles : public host::ForwardingFiles {
 public:
  RecordingFiles(host::Files& inner, GbkText archive) : ForwardingFiles(inner), archive_(std::move(archive)) {}

  // The archive's writes, one group per flush (the last one unflushed).
  std::vector<std::vector<Write>> epochs{{}};

  std::unique_ptr<host::File> Open(const GbkText& path, host::OpenMode mode, host::OpenError* why) override {
    std::unique_ptr<host::File> file = inner().Open(path, mode, why);
    if (!file || path != archive_) return file;
    return std::make_unique<Recorded>(std::move(file), this);
  }

 private:
  // Forwards every call, and only WriteAt and Flush also touch owner_->epochs. A write is recorded
  // before it is forwarded, and a flush starts a new group before it is forwarded, even if either
  // then fails. The raw owner_ pointer requires the RecordingFiles to outlive the file.
  class Recorded : public host::File {
   public:
    Recorded(std::unique_ptr<host::File> inner, RecordingFiles* owner) : inner_(std::move(inner)), owner_(owner) {}
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
      return inner_->ReadAt(offset, data, size);
    }
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
      owner_->epochs.back().push_back({offset, ByteString(static_cast<const char*>(data), size)});
      return inner_->WriteAt(offset, data, size);
    }
    bool Length(std::uint64_t* length) override { return inner_->Length(length); }
    bool Flush() override {
      owner_->epochs.emplace_back();
      return inner_->Flush();
    }
    bool Truncate(std::uint64_t length) override { return inner_->Truncate(length); }
    bool Close() override { return inner_->Close(); }

   private:
    std::unique_ptr<host::File> inner_;
    RecordingFiles* owner_;
  };

  GbkText archive_;
};

// Replays one write onto a byte image. On a 10-byte file, 3 bytes at offset 12 resize it to 15
// with bytes 10 and 11 zero, then replace bytes 12 to 14.
void Apply(ByteString* file, const Write& w) {
  if (file->size() < w.at + w.bytes.size()) file->resize(static_cast<std::size_t>(w.at) + w.bytes.size(), '\0');
  file->replace(static_cast<std::size_t>(w.at), w.bytes.size(), w.bytes);
}

// The durable image is before_ plus every earlier epoch applied whole. For epoch e, every subset
// of its writes is laid on top and checked for soundness, and then the whole epoch joins the
// durable image.
TEST_F(FaultInjectionTest, APowerLossAtAnyPointLeavesASoundArchive) {
  for (const Scenario& s : Scenarios()) {
    Prepare(s);
    RecordingFiles files(host::PlatformFiles(), patchmaker::ArchivePath(dir_.path()));
    ASSERT_EQ(Install(files).outcome, InstallOutcome::kInstalled) << s.what;
    ByteString durable = before_;
    int states = 0;
    for (std::size_t e = 0; e < files.epochs.size(); ++e) {
      const std::vector<Write>& pending = files.epochs[e];
      // Capping an epoch at 12 writes keeps it to at most 4096 subsets.
      ASSERT_LE(pending.size(), 12u) << s.what;
      // Every subset of the unflushed writes, applied in their order (writes
      // of one epoch here never overlap, so the order does not matter).
      for (std::size_t mask = 0; mask < (std::size_t{1} << pending.size()); ++mask) {
        ByteString state = durable;
        for (std::size_t i = 0; i < pending.size(); ++i)
          if (mask & (std::size_t{1} << i)) Apply(&state, pending[i]);
        EXPECT_TRUE(fixtures::ArchiveIsSound(state, before_, allowed_))
            << s.what << ": power lost after flush " << e << " with writes " << mask << " of " << pending.size()
            << " on the disk";
        ++states;
      }
      for (const Write& w : pending) Apply(&durable, w);
    }
    // The replayed image must match the real file, so the recording missed no write. The last
    // group must be empty, so a flush followed the final write.
    EXPECT_EQ(durable, fixtures::ReadFile(patchmaker::ArchivePath(dir_.path()))) << s.what;
    EXPECT_TRUE(files.epochs.back().empty()) << s.what << ": every write is flushed before the install ends";
    // Each epoch adds 2^n states and always at least 1, so more than 2 in total shows writes were
    // actually recorded.
    EXPECT_GT(states, 2) << s.what;
    ui_.Clear();
  }
}

}  // namespace
