// The file layer in the programs' open modes, and the test layer that breaks
// it on purpose.
#include "host/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/brief_holders.h"
#include "host/scripted/faulty_files.h"
#include "host/scripted/whole_files.h"
#include "tests/support/hex.h"

namespace {

// Each test gets a fresh folder under the system temp directory and the layer that PlatformFiles()
// returns; every path a test builds lies inside that folder.
class PlatformFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // A number from std::random_device names the folder, so separate runs seldom land in the same
    // one.
    dir_ = std::filesystem::temp_directory_path() / ("qelmar_files_test_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown; anything it
    // cannot remove is simply left behind.
    std::filesystem::remove_all(dir_, ignored);
  }
  // Paths as the programs build them: "\" joined.
  std::string Path(const std::string& name) const { return dir_.string() + "\\" + name; }

  // Set in SetUp before any test body runs; Path() and the folder listings read it.
  std::filesystem::path dir_;
  // Bound once to the object PlatformFiles() returns; tests call it directly unless they wrap it
  // in a FaultyFiles layer of their own.
  host::Files& files_ = host::PlatformFiles();
};

// Every byte value from 0 to 255, then CR LF, the byte 0x1A and CR LF again, goes out through a
// replacement and comes back through a reader. A layer working in text mode would turn CR LF into
// LF or stop reading at 0x1A, and the hex comparison would show it.
TEST_F(PlatformFilesTest, ReadsAndReplacementsAreByteExact) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "\r\n\x1a\r\n";
  std::unique_ptr<host::Replacement> r = files_.StartReplacing(Path("all.bin"));
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->WriteAt(0, bytes.data(), bytes.size()));
  ASSERT_EQ(r->Commit(), host::OpenError::kNone);
  const std::unique_ptr<host::File> f = files_.OpenForReading(Path("all.bin"));
  ASSERT_NE(f, nullptr);
  // One byte larger than what was written, so a read that returned bytes added after the end would
  // be caught.
  std::string back(bytes.size() + 1, '\0');
  // ReadAt returns the count it really read and stops at the end of the file: 261 bytes were
  // written and 262 asked for, so 261 is expected.
  ASSERT_EQ(f->ReadAt(0, &back[0], back.size()), bytes.size()) << "no byte ends the file early, none is added";
  back.resize(bytes.size());
  // Comparing hex strings makes a mismatch print legibly, since the raw bytes include control
  // characters.
  EXPECT_EQ(testing_support::ToHex(back), testing_support::ToHex(bytes));
}

// Each failing path must give null in both open modes and set the reason, and Identify must give
// the same reason for the same path.
TEST_F(PlatformFilesTest, AnOpenThatFailsSaysWhy) {
  ASSERT_TRUE(host::WriteWholeFile(Path("f"), "x"));
  // A missing file and a missing folder both count as kMissing; a folder opened as a file is
  // kOther.
  const struct {
    const char* what;
    std::string path;
    host::OpenError why;
  } cases[] = {
      {"no such file", Path("missing"), host::OpenError::kMissing},
      {"no such folder", Path("no folder\\f"), host::OpenError::kMissing},
      {"a folder", dir_.string(), host::OpenError::kOther},
  };
  for (const auto& c : cases) {
    for (const host::OpenMode mode : {host::OpenMode::kRead, host::OpenMode::kReadWrite}) {
      // Starts at kNone so the test sees that a failing Open writes the reason itself.
      host::OpenError why = host::OpenError::kNone;
      EXPECT_EQ(files_.Open(c.path, mode, &why), nullptr) << c.what;
      EXPECT_EQ(why, c.why) << c.what;
    }
    // Only the reason Identify returns is checked; the identity it fills in is not used.
    host::FileIdentity identity;
    EXPECT_EQ(files_.Identify(c.path, &identity), c.why) << c.what;
  }
  // Starting at kOther shows that a successful open writes kNone back instead of leaving the field
  // untouched.
  host::OpenError why = host::OpenError::kOther;
  EXPECT_NE(files_.Open(Path("f"), host::OpenMode::kReadWrite, &why), nullptr);
  EXPECT_EQ(why, host::OpenError::kNone);
}

// OpenErrorOfWindows maps a Windows error code and the path's attributes to a reason. The
// attributes matter only with kAccessDenied: the directory bit gives kOther, even alongside
// read-only; otherwise the read-only bit gives kReadOnly, even among other bits; without either it
// stays kAccessDenied. The missing-file, missing-folder and network-name codes give kMissing,
// sharing and lock violations give kInUse, and an unlisted code gives kOther.
TEST(OpenErrorOfWindows, EachRefusalIsSaidByItsCause) {
  namespace w = host::windows_code;
  const struct {
    const char* what;
    std::uint32_t code, attributes;
    host::OpenError why;
  } cases[] = {
      {"no such file", w::kFileNotFound, w::kNoAttributes, host::OpenError::kMissing},
      {"no such folder", w::kPathNotFound, w::kNoAttributes, host::OpenError::kMissing},
      {"no such server", w::kBadNetPath, w::kNoAttributes, host::OpenError::kMissing},
      {"no such share", w::kBadNetName, w::kNoAttributes, host::OpenError::kMissing},
      {"a protected folder", w::kAccessDenied, w::kAttributeNormal, host::OpenError::kAccessDenied},
      {"access denied, attributes unknown", w::kAccessDenied, w::kNoAttributes, host::OpenError::kAccessDenied},
      {"a share that refuses writing", w::kNetworkAccessDenied, w::kNoAttributes, host::OpenError::kAccessDenied},
      {"a file marked read-only", w::kAccessDenied, w::kAttributeReadOnly, host::OpenError::kReadOnly},
      {"read-only among other attributes", w::kAccessDenied, w::kAttributeReadOnly | 0x20, host::OpenError::kReadOnly},
      {"write-protected media", w::kWriteProtect, w::kAttributeNormal, host::OpenError::kWriteProtected},
      {"a folder opened as a file", w::kAccessDenied, w::kAttributeDirectory, host::OpenError::kOther},
      {"a read-only folder", w::kAccessDenied, w::kAttributeDirectory | w::kAttributeReadOnly, host::OpenError::kOther},
      {"another program holds it", w::kSharingViolation, w::kAttributeNormal, host::OpenError::kInUse},
      {"a locked range", w::kLockViolation, w::kAttributeNormal, host::OpenError::kInUse},
      {"anything else", 1234, w::kAttributeNormal, host::OpenError::kOther},
  };
  // Each case is checked separately and labelled, so one wrong mapping does not hide the others.
  for (const auto& c : cases) EXPECT_EQ(host::OpenErrorOfWindows(c.code, c.attributes), c.why) << c.what;
}

// WaitOutBriefHolders calls the attempt again only while its answer is in the given set, here
// kInUse alone. It returns the first answer outside the set, or the last kInUse once its patience
// runs out.
TEST(BriefHolders, ARefusalIsTriedAgainOnlyWhileItMayBeBrief) {
  const struct {
    const char* what;
    std::vector<host::OpenError> answers;  // the last repeats
    int calls;                             // 0: until the patience is gone
    host::OpenError why;
  } cases[] = {
      {"free at once", {host::OpenError::kNone}, 1, host::OpenError::kNone},
      {"held for two attempts", {host::OpenError::kInUse, host::OpenError::kInUse, host::OpenError::kNone}, 3,
       host::OpenError::kNone},
      {"a refusal no holder causes is said at once", {host::OpenError::kReadOnly}, 1, host::OpenError::kReadOnly},
      {"held, then refused otherwise", {host::OpenError::kInUse, host::OpenError::kMissing}, 2,
       host::OpenError::kMissing},
      {"held throughout", {host::OpenError::kInUse}, 0, host::OpenError::kInUse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Counts attempts; the lambda also uses it to pick the next scripted answer.
    int calls = 0;
    const host::OpenError why = host::WaitOutBriefHolders(
        [&] { return c.answers[std::min<std::size_t>(calls++, c.answers.size() - 1)]; }, {host::OpenError::kInUse});
    EXPECT_EQ(why, c.why);
    // A nonzero expected count pins the exact number of attempts. Zero means the answer never
    // changed, and since the test does not know the waiter's limit it only checks a lower bound.
    if (c.calls > 0) {
      EXPECT_EQ(calls, c.calls);
    } else {
      EXPECT_GT(calls, 2) << "tried again, with pauses, before giving up";
    }
  }
}

// Identify must give one FileIdentity for two spellings of the same path, and a different one for
// another file even when its contents are identical.
TEST_F(PlatformFilesTest, OneFileHasOneIdentityHoweverItIsSpelt) {
  ASSERT_TRUE(host::WriteWholeFile(Path("Data.vnt"), "archive"));
  ASSERT_TRUE(host::WriteWholeFile(Path("other.vnt"), "archive"));
  host::FileIdentity a, b, other;
  ASSERT_EQ(files_.Identify(Path("Data.vnt"), &a), host::OpenError::kNone);
#ifdef _WIN32
  // On Windows the second spelling upper-cases the folder and the name and adds a ".\" step and a
  // doubled separator; all of these reach the same file there.
  std::string upper;
  // ASCII-only upper-casing: subtracting 32 turns 'a'..'z' into 'A'..'Z', and every other byte
  // stays as it is.
  for (const char c : dir_.string()) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  const std::string spelt = upper + "\\.\\\\DATA.VNT";
#else
  // Elsewhere a symlink to the folder gives the second path to the same file.
  std::filesystem::create_directory_symlink(dir_, dir_ / "link");
  // Path joins with a backslash, so the layer must treat it as a separator on this platform too,
  // or the file would not be found.
  const std::string spelt = Path("link\\Data.vnt");
#endif
  ASSERT_EQ(files_.Identify(spelt, &b), host::OpenError::kNone) << spelt;
  EXPECT_TRUE(a == b);
  // Holds the same bytes as Data.vnt, so an identity taken from the contents would make the check
  // below fail.
  ASSERT_EQ(files_.Identify(Path("other.vnt"), &other), host::OpenError::kNone);
  EXPECT_FALSE(a == other);
  // A writer holding the file does not keep its identity from being read.
  const std::unique_ptr<host::File> writer = files_.OpenForWriting(Path("Data.vnt"));
  ASSERT_NE(writer, nullptr);
  // Identify must still succeed while the writer is open, and must match the identity taken
  // before.
  EXPECT_EQ(files_.Identify(Path("Data.vnt"), &b), host::OpenError::kNone);
  EXPECT_TRUE(a == b);
}

// A GBK double-byte character whose second byte equals '\\' sits in the name; the layer must not
// split the path at that byte.
TEST_F(PlatformFilesTest, GbkNamesWithABackslashTrailByteStayOneName) {
  const std::string name = "补丁誠.patch2";  // 誠 is D5 5C: its trail byte is "\\"
  // Guards the premise: the literal must really contain the backslash byte, or the test proves
  // nothing.
  ASSERT_NE(name.find('\\'), std::string::npos);
  ASSERT_TRUE(host::WriteWholeFile(Path(name), "gbk"));
  std::string back;
  ASSERT_TRUE(host::ReadWholeFile(Path(name), &back));
  EXPECT_EQ(back, "gbk");
  // Opening for writing must reach the same single file that the whole-file helpers wrote and
  // read.
  EXPECT_NE(files_.OpenForWriting(Path(name)), nullptr);
  std::size_t in_dir = 0;
  // Counts the entries in the folder; the file written above must be the only one.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    (void)entry;
    ++in_dir;
  }
  EXPECT_EQ(in_dir, 1u) << "one file in the folder, not a subfolder named by half a character";
}

// OpenForWriting opens existing regular files only, and reads and writes at explicit offsets
// without a shared position.
TEST_F(PlatformFilesTest, OpenForWritingReadsAndWritesAtOffsets) {
  EXPECT_EQ(files_.OpenForWriting(Path("missing")), nullptr) << "existing files only";
  EXPECT_EQ(files_.OpenForWriting(dir_.string()), nullptr) << "a directory is no file";

  ASSERT_TRUE(host::WriteWholeFile(Path("f"), "0123456789"));
  std::unique_ptr<host::File> f = files_.OpenForWriting(Path("f"));
  ASSERT_NE(f, nullptr);
  // Others may read the file meanwhile, but on Windows none may write it.
  std::unique_ptr<host::File> second = files_.OpenForReading(Path("f"));
  ASSERT_NE(second, nullptr);
#ifdef _WIN32
  host::OpenError why = host::OpenError::kNone;
  EXPECT_EQ(files_.Open(Path("f"), host::OpenMode::kReadWrite, &why), nullptr);
  EXPECT_EQ(why, host::OpenError::kInUse);
#endif

  std::uint64_t length = 0;
  ASSERT_TRUE(f->Length(&length));
  EXPECT_EQ(length, 10u);
  // With ten bytes in the file, a read of eight at offset 7 gets only the three left.
  char buf[8] = {};
  EXPECT_EQ(f->ReadAt(7, buf, 8), 3u) << "short at the end";
  EXPECT_EQ(std::string(buf, 3), "789");
  // A read starting past the end returns 0 rather than reporting an error.
  EXPECT_EQ(f->ReadAt(20, buf, 8), 0u);
  ASSERT_TRUE(f->WriteAt(2, "ab", 2));
  // The file grows to 14: bytes 10 and 11 are zeros filling the gap, 12 is the written '\0' and 13
  // is 'z'.
  ASSERT_TRUE(f->WriteAt(12, "\0z", 2)) << "writing past the end grows the file";
  EXPECT_TRUE(f->Flush());
  // The other handle sees the new length once f has flushed.
  ASSERT_TRUE(second->Length(&length));
  EXPECT_EQ(length, 14u);
  // Close reports success, and a second Close on the same object does so too.
  EXPECT_TRUE(f->Close());
  EXPECT_TRUE(f->Close()) << "a second close does nothing";
  EXPECT_EQ(f->ReadAt(0, buf, 1), 0u);
  EXPECT_FALSE(f->WriteAt(0, "x", 1));
  // Releases the reader before the whole file is read back.
  second.reset();

  std::string back;
  ASSERT_TRUE(host::ReadWholeFile(Path("f"), &back));
  // Bytes 2 and 3 became "ab"; the rest is the gap's zeros and the bytes written past the old end.
  EXPECT_EQ(testing_support::ToHex(back), testing_support::ToHex(std::string("01ab456789\0\0\0z", 14)));
}

// FaultyFiles wraps a Files and counts each kind of operation from 1. FailWrite(n), ShortRead(n)
// and FailFlush(n) break the n-th write, read or flush, and the calls before and after it go
// through.
TEST_F(PlatformFilesTest, FaultyFilesBreakExactlyTheChosenOperation) {
  ASSERT_TRUE(host::WriteWholeFile(Path("f"), "0123456789"));
  host::FaultyFiles faulty(files_);
  faulty.FailWrite(2);
  faulty.ShortRead(1);
  faulty.FailFlush(1);
  std::unique_ptr<host::File> f = faulty.OpenForWriting(Path("f"));
  ASSERT_NE(f, nullptr);
  // A failure of the wrapped open comes back as null through the layer.
  EXPECT_EQ(faulty.OpenForWriting(Path("missing")), nullptr);
  char buf[10];
  // The broken read returns half of what was asked: 10 asked, 5 given.
  EXPECT_EQ(f->ReadAt(0, buf, 10), 5u) << "first read is cut to half";
  EXPECT_EQ(f->ReadAt(0, buf, 10), 10u);
  EXPECT_TRUE(f->WriteAt(0, "A", 1));
  EXPECT_FALSE(f->WriteAt(1, "B", 1)) << "second write fails";
  EXPECT_TRUE(f->WriteAt(2, "C", 1));
  EXPECT_FALSE(f->Flush());
  EXPECT_TRUE(f->Flush());
  // The failed write counts too: three calls in all.
  EXPECT_EQ(faulty.writes(), 3);
  f.reset();
  std::string back;
  ASSERT_TRUE(host::ReadWholeFile(Path("f"), &back));
  EXPECT_EQ(back, "A1C3456789") << "the failed write wrote nothing";

  // A second layer starts its counts from zero.
  host::FaultyFiles crashing(files_);
  // CrashAfterWrite(1) lets the first write reach the file and then throws SimulatedCrash out of
  // WriteAt.
  crashing.CrashAfterWrite(1);
  std::unique_ptr<host::File> g = crashing.OpenForWriting(Path("f"));
  ASSERT_NE(g, nullptr);
  EXPECT_THROW(g->WriteAt(0, "done", 4), host::SimulatedCrash);
  // Destroying g after the throw closes the file; the bytes that were written stay.
  g.reset();
  ASSERT_TRUE(host::ReadWholeFile(Path("f"), &back));
  EXPECT_EQ(back, "done456789") << "the write before the stop is on the disk";
}

}  // namespace

namespace {

// A Replacement writes a new file beside the target and puts it in the target's place only on
// Commit; dropped without a commit, it removes its new file and the target keeps its bytes.
TEST_F(PlatformFilesTest, AReplacementWrittenInPiecesTakesThePlaceOnlyWhenCommitted) {
  ASSERT_TRUE(host::WriteWholeFile(Path("p.patch2"), "old patch"));
  std::string back;
  {
    // Written out of order, the head last; dropped without a commit.
    std::unique_ptr<host::Replacement> r = files_.StartReplacing(Path("p.patch2"));
    ASSERT_NE(r, nullptr);
    // Writing at offset 4 first leaves bytes 0 to 3 for later, so pieces may arrive in any order.
    ASSERT_TRUE(r->WriteAt(4, "patch", 5));
    ASSERT_TRUE(host::ReadWholeFile(Path("p.patch2"), &back));
    EXPECT_EQ(back, "old patch") << "the target stays until the commit";
  }
  // ReadWholeFile failing shows nothing is left at p.patch2.tmp after the drop.
  EXPECT_FALSE(host::ReadWholeFile(Path("p.patch2.tmp"), &back)) << "a dropped replacement leaves nothing behind";
  ASSERT_TRUE(host::ReadWholeFile(Path("p.patch2"), &back));
  EXPECT_EQ(back, "old patch");

  std::unique_ptr<host::Replacement> r = files_.StartReplacing(Path("p.patch2"));
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->WriteAt(4, "patch", 5));
  // The head arrives last: "new " at 0 and "patch" at 4 give "new patch".
  ASSERT_TRUE(r->WriteAt(0, "new ", 4));
  ASSERT_EQ(r->Commit(), host::OpenError::kNone);
  ASSERT_TRUE(host::ReadWholeFile(Path("p.patch2"), &back));
  EXPECT_EQ(back, "new patch");
  EXPECT_FALSE(host::ReadWholeFile(Path("p.patch2.tmp"), &back));

  // A target inside a folder that does not exist is refused at StartReplacing, before any write.
  EXPECT_EQ(files_.StartReplacing(Path("no folder\\x.patch2")), nullptr);
}

#ifdef _WIN32
TEST_F(PlatformFilesTest, ARefusedRenameKeepsTheNewFileForTheNextCommit) {
  // A program that holds the target (here: opened for writing, sharing
  // reading only) refuses the rename; once it lets go, the same new file
  // takes the place.
  ASSERT_TRUE(host::WriteWholeFile(Path("p.patch2"), "old patch"));
  std::unique_ptr<host::Replacement> r = files_.StartReplacing(Path("p.patch2"));
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->WriteAt(0, "new patch", 9));
  // A second handle holds the target open while Commit tries to rename onto it.
  std::unique_ptr<host::File> holder = files_.OpenForWriting(Path("p.patch2"));
  ASSERT_NE(holder, nullptr);
  // Commit reports the refusal instead of copying over the held target; either reason is accepted
  // here.
  const host::OpenError refused = r->Commit();
  EXPECT_TRUE(refused == host::OpenError::kInUse || refused == host::OpenError::kAccessDenied)
      << static_cast<int>(refused);
  holder.reset();
  std::string back;
  ASSERT_TRUE(host::ReadWholeFile(Path("p.patch2"), &back));
  EXPECT_EQ(back, "old patch");
  // The same Replacement commits again once the holder is gone, so its new file survived the
  // refused rename.
  EXPECT_EQ(r->Commit(), host::OpenError::kNone);
  r.reset();
  ASSERT_TRUE(host::ReadWholeFile(Path("p.patch2"), &back));
  EXPECT_EQ(back, "new patch");
  EXPECT_FALSE(host::ReadWholeFile(Path("p.patch2.tmp"), &back)) << "renamed, not copied";
}
#endif

TEST_F(PlatformFilesTest, AReplacementWhoseFlushOrCloseFailsNeverTakesThePlace) {
  // A disk that fills as the new file is pushed out or closed: the target
  // keeps its old bytes, and the new file goes.
  for (const auto call : {host::PlatformFaultForTests::kFlush, host::PlatformFaultForTests::kClose}) {
    // Labels the failures with the call being broken.
    SCOPED_TRACE(call == host::PlatformFaultForTests::kFlush ? "flush" : "close");
    ASSERT_TRUE(host::WriteWholeFile(Path("p.patch2"), "old patch"));
    std::unique_ptr<host::Replacement> r = files_.StartReplacing(Path("p.patch2"));
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->WriteAt(0, "new patch", 9));
    {
      // While this object lives the chosen platform call fails; the scope ends it before r is
      // dropped.
      const host::PlatformFaultForTests fault(call);
      EXPECT_NE(r->Commit(), host::OpenError::kNone);
    }
    // Dropping r after the failed commit must remove its new file.
    r.reset();
    std::string back;
    ASSERT_TRUE(host::ReadWholeFile(Path("p.patch2"), &back));
    EXPECT_EQ(back, "old patch");
    // Afterwards the folder holds the target alone, whichever call failed.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"p.patch2"});
  }
}

// Truncate only shortens: a length above the file's leaves it as it is and still returns true.
TEST_F(PlatformFilesTest, TruncateCutsBackAndNeverGrows) {
  ASSERT_TRUE(host::WriteWholeFile(Path("a.vnt"), "0123456789"));
  std::unique_ptr<host::File> f = files_.OpenForWriting(Path("a.vnt"));
  ASSERT_NE(f, nullptr);
  // Each call in turn on the same file: the length and bytes after it.
  const struct {
    std::uint64_t to;
    const char* left;
  } steps[] = {{20, "0123456789"}, {4, "0123"}};
  for (const auto& step : steps) {
    EXPECT_TRUE(f->Truncate(step.to)) << step.to;
    std::uint64_t length = 0;
    ASSERT_TRUE(f->Length(&length));
    EXPECT_EQ(length, std::string(step.left).size()) << "after Truncate(" << step.to << ")";
    // 32 bytes is more than the file ever holds here, so the count ReadAt returns is the whole
    // file.
    char bytes[32] = {};
    EXPECT_EQ(std::string(bytes, f->ReadAt(0, bytes, sizeof bytes)), step.left) << "after Truncate(" << step.to << ")";
  }
  // After close the copy on the disk must also be the four bytes left.
  ASSERT_TRUE(f->Close());
  std::string back;
  ASSERT_TRUE(host::ReadWholeFile(Path("a.vnt"), &back));
  EXPECT_EQ(back, "0123");
}

// A Replacement started through FaultyFiles counts its writes and its commit's flushes as that
// layer's.
TEST_F(PlatformFilesTest, FaultyFilesBreakAReplacementsWritesAndCommit) {
  ASSERT_TRUE(host::WriteWholeFile(Path("p.patch2"), "old patch"));
  std::string back;
  {
    host::FaultyFiles failing(files_);
    // The replacement's second write is the one that fails.
    failing.FailWrite(2);
    std::unique_ptr<host::Replacement> r = failing.StartReplacing(Path("p.patch2"));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->WriteAt(0, "new ", 4));
    EXPECT_FALSE(r->WriteAt(4, "patch", 5));
    // Both writes are counted, the failed one included.
    EXPECT_EQ(failing.writes(), 2);
  }
  {
    host::FaultyFiles failing(files_);
    // Commit flushes once before the new file takes the place; failing that flush makes Commit
    // report an error, and no other flush is counted.
    failing.FailFlush(1);
    std::unique_ptr<host::Replacement> r = failing.StartReplacing(Path("p.patch2"));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->WriteAt(0, "new patch", 9));
    EXPECT_NE(r->Commit(), host::OpenError::kNone);
    EXPECT_EQ(failing.flushes(), 1);
  }
  // Neither replacement took the place, and neither left p.patch2.tmp behind.
  ASSERT_TRUE(host::ReadWholeFile(Path("p.patch2"), &back));
  EXPECT_EQ(back, "old patch");
  EXPECT_FALSE(host::ReadWholeFile(Path("p.patch2.tmp"), &back));
}

}  // namespace

namespace {

// ---- The new file of a replacement ------------------------------------------

class ReplacementNameTest : public PlatformFilesTest {
 protected:
  // Names of every entry directly in the folder, files and folders alike.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }
  // The one name in the folder now that is not among `before`.
  std::string NewName(const std::set<std::string>& before) const {
    // Empty when no new name turned up.
    std::string found;
    for (const std::string& name : Names())
      if (before.count(name) == 0) {
        // Two new names fail the test; the last one found is returned.
        EXPECT_TRUE(found.empty()) << "one new file only, found " << found << " and " << name;
        found = name;
      }
    return found;
  }
};

TEST_F(ReplacementNameTest, FilesBesideTheTargetAreNeverTouched) {
  // A user's own files that the new file's name could take, and a folder.
  ASSERT_TRUE(host::WriteWholeFile(Path("p.patch2"), "old patch"));
  // Names a new file might take: a user's own file, one left by a stopped run and, below, a
  // folder. Their contents must survive whatever happens to the replacement.
  ASSERT_TRUE(host::WriteWholeFile(Path("p.patch2.tmp"), "the user's own"));
  ASSERT_TRUE(host::WriteWholeFile(Path("p.patch2.1.tmp"), "left by a killed run"));
  // A folder with a name in the same pattern, so a name taken by a folder has to be skipped too.
  std::filesystem::create_directories(dir_ / "p.patch2.2.tmp");
  // Every case must end with exactly this set of names.
  const std::set<std::string> before = Names();
  // Checks the three neighbours are as they were written.
  const auto untouched = [&] {
    std::string back;
    EXPECT_TRUE(host::ReadWholeFile(Path("p.patch2.tmp"), &back));
    EXPECT_EQ(back, "the user's own");
    EXPECT_TRUE(host::ReadWholeFile(Path("p.patch2.1.tmp"), &back));
    EXPECT_EQ(back, "left by a killed run");
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "p.patch2.2.tmp"));
  };
  struct Case {
    const char* what;
    bool commit;
    int failing_flush;  // of a FaultyFiles layer over the platform's, 0 for none
    const char* target_after;
  };
  const Case cases[] = {
      {"dropped without a commit", false, 0, "old patch"},
      {"its commit fails", true, 1, "old patch"},
      {"committed", true, 0, "new patch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh layer in each case, so its counts start from zero.
    host::FaultyFiles layer(files_);
    layer.FailFlush(c.failing_flush);
    {
      std::unique_ptr<host::Replacement> r = layer.StartReplacing(Path("p.patch2"));
      ASSERT_NE(r, nullptr);
      ASSERT_TRUE(r->WriteAt(0, "new patch", 9));
      // While r is alive exactly one new name exists beside the target.
      EXPECT_NE(NewName(before), "") << "the new file is beside the target";
      untouched();
      if (c.commit) {
        // Commit succeeds exactly when no flush is set to fail.
        EXPECT_EQ(r->Commit() == host::OpenError::kNone, c.failing_flush == 0);
      }
    }
    // Whether r committed, failed or was dropped, the names equal the snapshot: its new file
    // either became the target or was removed.
    EXPECT_EQ(Names(), before) << "only the replacement's own file went away";
    untouched();
    std::string back;
    ASSERT_TRUE(host::ReadWholeFile(Path("p.patch2"), &back));
    EXPECT_EQ(back, c.target_after);
  }
  // A replacement straight on the platform layer, with no FaultyFiles in between, leaves the names
  // as they were as well.
  std::unique_ptr<host::Replacement> whole = files_.StartReplacing(Path("p.patch2"));
  ASSERT_NE(whole, nullptr);
  ASSERT_TRUE(whole->WriteAt(0, "whole", 5));
  ASSERT_EQ(whole->Commit(), host::OpenError::kNone);
  EXPECT_EQ(Names(), before);
  untouched();
}

// Two replacements of one target at once get separate new files; each commit puts its own bytes in
// place, so the later one wins.
TEST_F(ReplacementNameTest, TwoReplacementsAtOnceEachHaveTheirOwnFile) {
  ASSERT_TRUE(host::WriteWholeFile(Path("p.patch2"), "old patch"));
  std::unique_ptr<host::Replacement> first = files_.StartReplacing(Path("p.patch2"));
  std::unique_ptr<host::Replacement> second = files_.StartReplacing(Path("p.patch2"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The target plus two new files.
  EXPECT_EQ(Names().size(), 3u) << "the target and two new files";
  ASSERT_TRUE(first->WriteAt(0, "first", 5));
  ASSERT_TRUE(second->WriteAt(0, "second one", 10));
  EXPECT_EQ(first->Commit(), host::OpenError::kNone);
  std::string back;
  ASSERT_TRUE(host::ReadWholeFile(Path("p.patch2"), &back));
  EXPECT_EQ(back, "first");
  EXPECT_EQ(second->Commit(), host::OpenError::kNone);
  ASSERT_TRUE(host::ReadWholeFile(Path("p.patch2"), &back));
  EXPECT_EQ(back, "second one");
  // After both commits only the target is left.
  EXPECT_EQ(Names(), (std::set<std::string>{"p.patch2"}));
}

#ifdef _WIN32
// On Windows nobody else can open the new file, for reading or writing, until it is committed.
TEST_F(ReplacementNameTest, TheNewFileIsNotSharedWhileItIsWritten) {
  const std::set<std::string> before = Names();
  std::unique_ptr<host::Replacement> r = files_.StartReplacing(Path("p.patch2"));
  ASSERT_NE(r, nullptr);
  // The new file's name is found by comparing with the names listed before StartReplacing.
  const std::string temp = NewName(before);
  ASSERT_NE(temp, "");
  EXPECT_EQ(files_.OpenForWriting(Path(temp)), nullptr);
  EXPECT_EQ(files_.OpenForReading(Path(temp)), nullptr);
  ASSERT_TRUE(r->WriteAt(0, "x", 1));
  EXPECT_EQ(r->Commit(), host::OpenError::kNone);
}
#endif

// OpenForReading refuses a missing path and a folder, lets a writer open the same file alongside
// it, and refuses writes through its own handle.
TEST_F(PlatformFilesTest, OpenForReadingReadsButNeverWrites) {
  EXPECT_EQ(files_.OpenForReading(Path("missing")), nullptr);
  EXPECT_EQ(files_.OpenForReading(dir_.string()), nullptr) << "a directory is no file";
  ASSERT_TRUE(host::WriteWholeFile(Path("f"), "0123456789"));
  std::unique_ptr<host::File> reader = files_.OpenForReading(Path("f"));
  ASSERT_NE(reader, nullptr);
  std::unique_ptr<host::File> writer = files_.OpenForWriting(Path("f"));
  ASSERT_NE(writer, nullptr) << "shared for writing too";
  std::uint64_t length = 0;
  ASSERT_TRUE(reader->Length(&length));
  EXPECT_EQ(length, 10u);
  char buf[4] = {};
  // Two bytes are left after offset 8.
  EXPECT_EQ(reader->ReadAt(8, buf, 4), 2u);
  EXPECT_EQ(std::string(buf, 2), "89");
  // WriteAt on a reader returns false, and the file keeps its bytes.
  EXPECT_FALSE(reader->WriteAt(0, "x", 1));
  // A reader opened through FaultyFiles is counted too: ShortRead(1) halves its first read, 4
  // asked and 2 given.
  host::FaultyFiles faulty(files_);
  faulty.ShortRead(1);
  std::unique_ptr<host::File> counted = faulty.OpenForReading(Path("f"));
  ASSERT_NE(counted, nullptr);
  EXPECT_EQ(counted->ReadAt(0, buf, 4), 2u) << "its reads count as the layer's";
  EXPECT_EQ(faulty.OpenForReading(Path("missing")), nullptr);
}

}  // namespace
