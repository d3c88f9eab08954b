// patchsetup's install buttons and workers on the scripted host: the folder
// is made sure of, the chosen patch is installed without adding entries, the
// shortfall of matched names is reported, and a running worker keeps both
// buttons disabled and the window open.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/archive_lock.h"
#include "host/binding.h"
#include "host/scripted/refusing_files.h"
#include "host/scripted/scripted_archive_locks.h"
#include "host/scripted/scripted_host.h"
#include "host/scripted/whole_files.h"
#include "patchsetup/globals.h"
#include "patchsetup/install.h"
#include "patchsetup/main_window.h"
#include "patchsetup/program.h"
#include "tests/patchmaker/fixtures.h"
#include "tests/support/allocation_limit.h"
#include "tests/support/hex.h"

namespace {

using fixtures::ByteString;
using fixtures::GbkText;
using host::ScriptedHost;
using patchmaker::PatchVersion;
using Messages = std::vector<std::pair<GbkText, GbkText>>;
using Shown = ScriptedHost::Shown;

// The text every completed install ends with, shown under the kInfo caption; the failure cases
// expect other texts, some of them under a different caption.
constexpr char kSuccess[] = "安装成功";
constexpr char kInfo[] = "提示";

// The shortfall text as the host records it, with the number of unmatched patch lines spliced in.
// Shortfall(3) is what an archive of a, a, x expects against a patch of a, b, c, d, because the
// three lines b, c and d found no entry.
GbkText Shortfall(int missing) { return "安装未完成|由于文件名不匹配" + std::to_string(missing) + "个文件未安装"; }

// The result of ReadWholeFile is not checked. The comparisons that follow are what catch a file
// that is missing or could not be read.
GbkText Read(const GbkText& path) {
  ByteString b;
  host::ReadWholeFile(path, &b);
  return b;
}

// The button of each format.
const char* ButtonFor(PatchVersion v) {
  // kV02 goes to the install button and any other version goes to the old-patch button, so each
  // format is reached only through its own button.
  return v == PatchVersion::kV02 ? patchsetup::kInstallButton : patchsetup::kOldPatchButton;
}
// Used only to label traces. The patch files written in the cases carry neither extension.
const char* NameOf(PatchVersion v) { return v == PatchVersion::kV02 ? ".patch2" : ".patch"; }

// A patch built by the test: one distinct stream per line, back to back.
struct TestPatch {
  // The names in line order, duplicates kept.
  std::vector<GbkText> names;
  // The streams of every line, back to back. This is what an install appends to the archive.
  ByteString block;
  // The index lines, with offsets counted from the start of the block, not from the start of the
  // patch file.
  std::vector<patchmaker::PatchIndexLine> lines;
};

TestPatch MakeLines(const std::vector<GbkText>& names) {
  TestPatch p;
  p.names = names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const ByteString stream = "new stream " + std::to_string(i) + " of " + names[i];
    // The offset is taken before the stream is appended, so it points at where that stream begins.
    p.lines.push_back({names[i], static_cast<std::int32_t>(p.block.size()), static_cast<std::int32_t>(stream.size()),
                       static_cast<std::int32_t>(100 + i)});
    p.block += stream;
  }
  return p;
}

// The count and data length here match the lines and the block. The malformed-patch cases call
// MakeRawPatch directly so that these values can disagree with the contents.
ByteString PatchBytes(const TestPatch& p, PatchVersion version) {
  return fixtures::MakeRawPatch(version, static_cast<std::int32_t>(p.lines.size()), p.block,
                                patchmaker::BuildIndexText(p.lines), static_cast<std::int32_t>(p.block.size()));
}

// The stored streams are plain text, not deflated data, and every entry records an uncompressed
// size of 7. Only index bytes and raw bytes are compared against them.
ByteString ArchiveOf(const std::vector<GbkText>& names) {
  std::vector<fixtures::StoredFile> files;
  for (const GbkText& n : names) files.push_back({n, "old stream of " + n, 7});
  return fixtures::BuildArchive(files);
}

// The archive as an install must leave it: the entries in `takes` (archive
// entry -> patch line, -1 for none) re-pointed at the appended block, every
// other byte as it was, nothing added.
ByteString Expected(const ByteString& archive, const TestPatch& p, const std::vector<int>& takes) {
  // The expectation is built by hand from the archive bytes, so it does not depend on the install
  // code it checks.
  ByteString out = archive;
  // The appended block starts at the old end of the file. With a 1000-byte archive, a line at
  // block offset 17 re-points its entry to 1017.
  const auto a = static_cast<std::int32_t>(archive.size());
  for (std::size_t j = 0; j < takes.size(); ++j) {
    if (takes[j] < 0) continue;
    // Entry j is a fixed-size record at kArchiveIndexAt + j * kArchiveEntrySize. Only the entries
    // named in takes are decoded and re-encoded.
    const std::size_t at = patchmaker::kArchiveIndexAt + j * patchmaker::kArchiveEntrySize;
    patchmaker::ArchiveIndexEntry e = patchmaker::DecodeArchiveEntry(&out[at]);
    const patchmaker::PatchIndexLine& line = p.lines[static_cast<std::size_t>(takes[j])];
    e.data_offset = a + line.offset;
    e.compressed_size = line.compressed_size;
    e.uncompressed_size = line.uncompressed_size;
    // The record is replaced in place and the count is never touched. This is how the expectation
    // encodes the rule that these installs add no entries.
    out.replace(at, patchmaker::kArchiveEntrySize, patchmaker::EncodeArchiveEntry(e));
  }
  // The whole block is appended even when no line matched, as the "no name present" case expects.
  return out + p.block;
}

// Program globals live in the binding. It is reset in SetUp and TearDown, and again between loop
// iterations, so a folder or worker left by one run cannot reach the next.
class SetupInstall : public testing::Test {
 protected:
  void SetUp() override {
    host::ResetBindingForTests();
    fixtures::BindLibrary();  // the fixtures encrypt patch indexes before the program starts
    // Every case installs into this folder unless it picks another one. WriteConfig points the
    // program's Config.ini at it.
    game_ = Folder("game");
  }
  void TearDown() override { host::ResetBindingForTests(); }

  // Creates the directory on disk through its native path and returns the GBK form that the
  // program and the config use.
  GbkText Folder(const GbkText& name) {
    const GbkText folder = program_.File(name);
    std::filesystem::create_directories(std::filesystem::path(host::NativePath(folder)));
    return folder;
  }
  static GbkText ArchiveIn(const GbkText& folder) { return folder + "\\Data.vnt"; }
  GbkText Archive() const { return ArchiveIn(game_); }
  GbkText Config() const { return program_.File("Config.ini"); }
  // The program reads this section and key at a click, so a written config lets an install skip
  // the folder picker.
  void WriteConfig(const GbkText& folder) { host::WriteProfileFile(Config(), "目录", "安装目录", folder); }
  GbkText File(const GbkText& name, const ByteString& content) {
    const GbkText path = program_.File(name);
    fixtures::WriteFile(path, content);
    return path;
  }
  // The steps become the host's message loop, so clicks and checks run inside the live program
  // between its messages. The return value is ignored by every test here.
  int Run(ScriptedHost& host, const std::function<void()>& steps) {
    host.SetMessageLoop(steps);
    return host::RunProgram(host, patchsetup::Program());
  }
  // This is the state after a worker has finished or was refused: both buttons enabled and no
  // worker counted as running.
  void ExpectButtonsEnabled(ScriptedHost& host) {
    EXPECT_TRUE(host.IsEnabled(patchsetup::kInstallButton));
    EXPECT_TRUE(host.IsEnabled(patchsetup::kOldPatchButton));
    EXPECT_EQ(patchsetup::RunningWorkers(), 0);
  }

  fixtures::TempDir program_;
  GbkText game_;
};

// ---- What an installation does to the archive ------------------------------

TEST_F(SetupInstall, NamesMatchedMissingAndRepeated) {
  struct Case {
    const char* what;
    std::vector<GbkText> archive;
    std::vector<GbkText> patch;
    std::vector<int> takes;  // per archive entry: the patch line it points at, -1 for its old stream
    int shortfall;           // 0: no shortfall message
    // Each expected progress position is the number of distinct patch lines matched so far, over
    // the line count, times 100, cut toward zero. One position is set per re-pointed archive
    // entry. An archive of a, a, b against the patch a, b gives 50, 50 and 100.
    std::vector<int> positions;
  };
  const Case cases[] = {
      {"every name present once", {"a.txt", "b.txt", "c.txt"}, {"c.txt", "a.txt"}, {1, -1, 0}, 0, {50, 100}},
      {"no name present: data appended, the message gives n", {"a.txt", "b.txt"}, {"x", "y"}, {-1, -1}, 2, {}},
      {"one of three missing", {"a", "b", "c"}, {"a", "zz", "c"}, {0, -1, 2}, 1, {33, 66}},
      {"a name twice in the archive: both re-pointed, and the last line still matches", {"a", "a", "b"},
       {"a", "b"}, {0, 0, 1}, 0, {50, 50, 100}},
      {"a a x against a b c d: found counts lines, the message gives 3", {"a", "a", "x"}, {"a", "b", "c", "d"},
       {0, 0, -1}, 3, {25, 25}},
      {"a name twice in the patch: the first line wins", {"a", "b"}, {"a", "a"}, {0, -1}, 1, {50}},
      {"n = 0", {"a", "b"}, {}, {-1, -1}, 0, {}},
      {"N = 0", {}, {"a", "b", "c"}, {}, 3, {}},
      {"names compare byte for byte", {"A.TXT", "数据\\界面.png"}, {"a.txt", "数据\\界面.png"}, {-1, 1}, 1, {50}},
  };
  // Both formats run the same cases with the same expectations, so .patch and .patch2 must leave
  // identical bytes and messages.
  for (const PatchVersion version : {PatchVersion::kV02, PatchVersion::kV01}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(NameOf(version)) + ": " + c.what);
      const ByteString archive = ArchiveOf(c.archive);
      fixtures::WriteFile(Archive(), archive);
      const TestPatch p = MakeLines(c.patch);
      // The file name is the same for both formats. Only the clicked button and the bytes decide
      // whether the patch is accepted.
      const GbkText patch = File("p.any", PatchBytes(p, version));
      WriteConfig(game_);
      ScriptedHost host(program_.path(), "patchsetup.exe");
      // Dialog answers are queued and taken in the order the program shows dialogs.
      host.AnswerFileDialog(patch);
      Run(host, [&] {
        host.Click(ButtonFor(version));
        ExpectButtonsEnabled(host);
      });
      Messages expected;
      // A shortfall message comes only when some line went unmatched, and it always comes before
      // the success message.
      if (c.shortfall > 0) expected.emplace_back(kInfo, Shortfall(c.shortfall));
      expected.emplace_back(kInfo, kSuccess);
      EXPECT_EQ(host.messages(), expected);
      EXPECT_EQ(host.positions(patchsetup::kInstallProgress), c.positions) << "never set to 100 at the end";
      // The bytes are compared as hex so that a mismatch prints readable output.
      EXPECT_EQ(testing_support::ToHex(Read(Archive())), testing_support::ToHex(Expected(archive, p, c.takes)));
      EXPECT_EQ(host.unexpected_dialogs(), 0);
      // Rebinding between cases gives each case the fresh globals that SetUp gives a test.
      host::ResetBindingForTests();
      fixtures::BindLibrary();
    }
  }
}

// The first display of the shortfall throws bad_alloc. The expected list still holds the shortfall
// and the success message after it, so a failure while reporting the shortfall does not turn an
// applied patch into a failure.
TEST_F(SetupInstall, RunningOutOfMemoryForTheShortfallStillSaysInstalled) {
  fixtures::WriteFile(Archive(), ArchiveOf({"a", "b"}));
  const GbkText patch = File("p.patch2", PatchBytes(MakeLines({"a", "zz"}), PatchVersion::kV02));
  WriteConfig(game_);
  ScriptedHost host(program_.path(), "patchsetup.exe");
  host.AnswerFileDialog(patch);
  bool thrown = false;
  host.OnShown([&](const ScriptedHost::Shown& shown) {
    // `thrown` limits the throw to a single time, so only the first display fails.
    if (shown.kind == ScriptedHost::Shown::Message && shown.text == Shortfall(1) && !thrown) {
      thrown = true;
      throw std::bad_alloc();
    }
  });
  Run(host, [&] {
    host.Click(ButtonFor(PatchVersion::kV02));
    ExpectButtonsEnabled(host);
  });
  EXPECT_TRUE(thrown);
  EXPECT_EQ(host.messages(), (Messages{{kInfo, Shortfall(1)}, {kInfo, kSuccess}})) << "the patch is in";
}

// 100 patch lines f0 to f99 meet 29 archive names f0, f3 and so on up to f84, giving 29 matches
// and a shortfall of 100 - 29 = 71.
TEST_F(SetupInstall, TwentyNineOfAHundredShowsTwentyEight) {
  std::vector<GbkText> archive_names, patch_names;
  for (int i = 0; i < 100; ++i) patch_names.push_back("f" + std::to_string(i));
  for (int i = 0; i < 29; ++i) archive_names.push_back("f" + std::to_string(i * 3));  // f0 .. f84
  // The unmatched name sits between matches, and it must add no position. That is why exactly 29
  // positions are expected.
  archive_names.insert(archive_names.begin() + 10, "not in the patch");
  fixtures::WriteFile(Archive(), ArchiveOf(archive_names));
  WriteConfig(game_);
  ScriptedHost host(program_.path(), "patchsetup.exe");
  host.AnswerFileDialog(File("many.patch2", PatchBytes(MakeLines(patch_names), PatchVersion::kV02)));
  Run(host, [&] { host.Click(patchsetup::kInstallButton); });
  const std::vector<int> p = host.positions(patchsetup::kInstallProgress);
  ASSERT_EQ(p.size(), 29u);
  // One line of 100 gives 1.
  EXPECT_EQ(p.front(), 1);
  EXPECT_EQ(p[27], 28) << "28 of 100";
  // The expected 28 is consistent with a double computation: 29 / 100.0 is stored just below 0.29,
  // so scaling by 100 gives 28.99…, which is cut to 28.
  EXPECT_EQ(p.back(), 28) << "29 of 100, cut toward zero";
  EXPECT_EQ(host.messages(), (Messages{{kInfo, Shortfall(71)}, {kInfo, kSuccess}}));
}

// The first patch matches both entries and leaves the bar at 100. The second matches nothing and
// neither sets nor resets it. The positions therefore stay {50, 100}.
TEST_F(SetupInstall, ProgressKeepsWhatTheLastRunLeft) {
  fixtures::WriteFile(Archive(), ArchiveOf({"a", "b"}));
  WriteConfig(game_);
  ScriptedHost host(program_.path(), "patchsetup.exe");
  host.AnswerFileDialog(File("all.patch2", PatchBytes(MakeLines({"a", "b"}), PatchVersion::kV02)));
  // The second dialog answer is consumed by the second click, on the old-patch button.
  host.AnswerFileDialog(File("none.patch", PatchBytes(MakeLines({"x"}), PatchVersion::kV01)));
  Run(host, [&] {
    host.Click(patchsetup::kInstallButton);
    EXPECT_EQ(host.Progress(patchsetup::kInstallProgress), 100);
    host.Click(patchsetup::kOldPatchButton);
    EXPECT_EQ(host.Progress(patchsetup::kInstallProgress), 100) << "not reset, no match moved it";
  });
  EXPECT_EQ(host.positions(patchsetup::kInstallProgress), (std::vector<int>{50, 100}));
  EXPECT_EQ(host.messages(), (Messages{{kInfo, kSuccess}, {kInfo, Shortfall(1)}, {kInfo, kSuccess}}));
}

// The three answers are used in click order: the old patch, then the second folder, then the new
// patch. The second install therefore goes into the second copy.
TEST_F(SetupInstall, AnOldPatchInstalledDirectlyEqualsTheSamePatch2) {
  // The same lines, one missing from the archive, as .patch into one copy of
  // the archive and as .patch2 into another: the same bytes, nothing added.
  const GbkText second = Folder("second");
  const ByteString archive = ArchiveOf({"a.txt", "ui\\b.png", "c.txt"});
  fixtures::WriteFile(Archive(), archive);
  fixtures::WriteFile(ArchiveIn(second), archive);
  const TestPatch p = MakeLines({"ui\\b.png", "missing.txt", "a.txt"});
  const GbkText old_patch = File("old.patch", PatchBytes(p, PatchVersion::kV01));
  const GbkText new_patch = File("new.patch2", PatchBytes(p, PatchVersion::kV02));
  WriteConfig(game_);
  ScriptedHost host(program_.path(), "patchsetup.exe");
  host.AnswerFileDialog(old_patch);
  host.AnswerFolderPicker(second);
  host.AnswerFileDialog(new_patch);
  Run(host, [&] {
    host.Click(patchsetup::kOldPatchButton);
    host.Click(patchsetup::kChooseButton);
    host.Click(patchsetup::kInstallButton);
  });
  EXPECT_EQ(host.messages(),
            (Messages{{kInfo, Shortfall(1)}, {kInfo, kSuccess}, {kInfo, Shortfall(1)}, {kInfo, kSuccess}}));
  const ByteString from_old = Read(Archive());
  EXPECT_EQ(testing_support::ToHex(from_old), testing_support::ToHex(Read(ArchiveIn(second))));
  EXPECT_EQ(testing_support::ToHex(from_old), testing_support::ToHex(Expected(archive, p, {2, 0, -1})));
  EXPECT_EQ(fixtures::ParseArchive(from_old).count, 3) << "no entry added";
}

// ---- Failures: a message, the archive untouched, both buttons back ----------

TEST_F(SetupInstall, FailuresLeaveTheArchiveAndGiveTheButtonsBack) {
  // Each failure case expects one message, an untouched archive and patch, no progress, and both
  // buttons back.
  const ByteString archive = ArchiveOf({"a", "b"});
  const TestPatch p = MakeLines({"a"});
  const ByteString damaged_archive = [&] {
    ByteString b = archive;
    b[patchmaker::kArchiveCountAt] = 9;  // nine entries do not fit
    return b;
  }();
  struct Case {
    const char* what;
    const char* button;
    std::optional<ByteString> patch;  // nullopt: the dialog is cancelled
    ByteString archive;
    // When this is false, the archive file is removed and not rewritten, and the check then
    // expects it still to be absent.
    bool has_archive;
    Messages expected;
  };
  // In the last two patch cases the declared count is 3 against one real line, and the declared
  // data length is 100000 against a short block.
  const Case cases[] = {
      {"cancelled .patch2 dialog", patchsetup::kInstallButton, std::nullopt, archive, true, {{kInfo, "打开补丁失败"}}},
      {"cancelled .patch dialog", patchsetup::kOldPatchButton, std::nullopt, archive, true, {{kInfo, "打开补丁失败"}}},
      {".patch file with the .patch2 button", patchsetup::kInstallButton, PatchBytes(p, PatchVersion::kV01), archive,
       true, {{kInfo, "打开补丁失败"}}},
      {".patch2 file with the .patch button", patchsetup::kOldPatchButton, PatchBytes(p, PatchVersion::kV02), archive,
       true, {{kInfo, "打开补丁失败"}}},
      {"not a patch at all", patchsetup::kInstallButton, ByteString("short"), archive, true, {{kInfo, "打开补丁失败"}}},
      {"a patch holding fewer lines than its count", patchsetup::kOldPatchButton,
       fixtures::MakeRawPatch(PatchVersion::kV01, 3, p.block, patchmaker::BuildIndexText(p.lines),
                              static_cast<std::int32_t>(p.block.size())),
       archive, true, {{kInfo, "补丁文件已损坏，未安装"}}},
      {"a data length past the end of the file", patchsetup::kInstallButton,
       fixtures::MakeRawPatch(PatchVersion::kV02, 1, p.block, patchmaker::BuildIndexText(p.lines), 100000), archive,
       true, {{kInfo, "补丁文件已损坏，未安装"}}},
      {"folder without Data.vnt", patchsetup::kInstallButton, PatchBytes(p, PatchVersion::kV02), ByteString(), false,
       {{"c错误", "未能打开Data.vnt，请查看安装目录是否正确"}}},
      {"an archive whose count does not fit it", patchsetup::kOldPatchButton, PatchBytes(p, PatchVersion::kV01),
       damaged_archive, true, {{"c错误", "Data.vnt已损坏，未安装"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the archive first gives the no-archive case a folder without Data.vnt. Every other
    // case writes its archive again.
    std::filesystem::remove(std::filesystem::path(host::NativePath(Archive())));
    if (c.has_archive) fixtures::WriteFile(Archive(), c.archive);
    WriteConfig(game_);
    ScriptedHost host(program_.path(), "patchsetup.exe");
    GbkText patch;
    if (c.patch) {
      // Every case names its file chosen.patch2, including the .patch bytes. Rejection must
      // therefore come from the bytes, not from the extension.
      patch = File("chosen.patch2", *c.patch);
      host.AnswerFileDialog(patch);
    } else {
      // A nullopt answer makes the dialog report a cancel.
      host.AnswerFileDialog(std::nullopt);
    }
    Run(host, [&] {
      host.Click(c.button);
      ExpectButtonsEnabled(host);
      EXPECT_EQ(patchsetup::InstallDirectory(), game_) << "the directory stays";
    });
    EXPECT_EQ(host.messages(), c.expected);
    // No failure may move the bar, not even one found after the patch was read.
    EXPECT_TRUE(host.positions(patchsetup::kInstallProgress).empty());
    if (c.has_archive) {
      // The archive must stay byte for byte as written, and this holds for the damaged archive
      // too.
      EXPECT_EQ(Read(Archive()), c.archive);
    } else {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(host::NativePath(Archive()))));
    }
    if (c.patch) {
      // The patch is only read: its bytes must be unchanged after every failure.
      EXPECT_EQ(Read(patch), *c.patch);
    }
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
}

// ---- The install directory ---------------------------------------------------

TEST_F(SetupInstall, FirstClickWithoutConfigAsksForTheFolder) {
  // With no config, the first click shows the folder picker before the file dialog. The answer
  // fills the edit box and is saved to Config.ini.
  for (const PatchVersion version : {PatchVersion::kV02, PatchVersion::kV01}) {
    SCOPED_TRACE(NameOf(version));
    // Deleting the config makes each format start without a known folder.
    std::filesystem::remove(std::filesystem::path(host::NativePath(Config())));
    const ByteString archive = ArchiveOf({"a"});
    fixtures::WriteFile(Archive(), archive);
    const TestPatch p = MakeLines({"a"});
    ScriptedHost host(program_.path(), "patchsetup.exe");
    host.AnswerFolderPicker(game_);
    host.AnswerFileDialog(File("p", PatchBytes(p, version)));
    Run(host, [&] {
      EXPECT_EQ(host.GetText(patchsetup::kFolderEdit), "");
      host.Click(ButtonFor(version));
      EXPECT_EQ(host.GetText(patchsetup::kFolderEdit), game_);
    });
    EXPECT_EQ(host::ReadProfileFile(Config(), "目录", "安装目录"), game_);
    const auto shown = host.shown();
    // Exactly three displays are expected: the picker, the file dialog and the success message. No
    // second picker may appear.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, Shown::FolderPicker);
    EXPECT_EQ(shown[0].caption, "请选择Qelmar的安装目录");
    EXPECT_EQ(shown[1].kind, Shown::FileDialog);
    EXPECT_EQ(shown[1].caption, patchsetup::kDialog);
    EXPECT_FALSE(shown[1].request.save);
    const bool v2 = version == PatchVersion::kV02;
    EXPECT_EQ(shown[1].request.filter, v2 ? "补丁文件（*.patch2）|*.patch2" : "补丁文件（*.patch）|*.patch");
    EXPECT_EQ(shown[1].request.file_name, v2 ? "New.patch2" : "New.patch");
    // The open dialog starts in the program's own folder, not in the game folder.
    EXPECT_EQ(shown[1].request.initial_folder, program_.path());
    EXPECT_EQ(host.messages(), (Messages{{kInfo, kSuccess}}));
    EXPECT_EQ(Read(Archive()), Expected(archive, p, {0}));
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
}

// Both clicks are cancelled at the file dialog. No picker may appear, because the folder comes
// from the config, which is also shown in the edit box at start.
TEST_F(SetupInstall, ConfigFolderIsUsedWithoutAsking) {
  fixtures::WriteFile(Archive(), ArchiveOf({"a"}));
  WriteConfig(game_);
  ScriptedHost host(program_.path(), "patchsetup.exe");
  host.AnswerFileDialog(std::nullopt);
  host.AnswerFileDialog(std::nullopt);
  Run(host, [&] {
    EXPECT_EQ(host.GetText(patchsetup::kFolderEdit), game_);
    host.Click(patchsetup::kInstallButton);
    host.Click(patchsetup::kOldPatchButton);
  });
  for (const Shown& s : host.shown()) EXPECT_NE(s.kind, Shown::FolderPicker);
  EXPECT_EQ(host.unexpected_dialogs(), 0);
}

TEST_F(SetupInstall, CancelledChooseThenInstallTakesConfigWithoutShowingIt) {
  const ByteString archive = ArchiveOf({"a"});
  fixtures::WriteFile(Archive(), archive);
  WriteConfig(game_);
  const GbkText config = Read(Config());
  const TestPatch p = MakeLines({"a"});
  ScriptedHost host(program_.path(), "patchsetup.exe");
  // An empty answer is a cancelled picker.
  host.AnswerFolderPicker("");
  host.AnswerFileDialog(File("p.patch2", PatchBytes(p, PatchVersion::kV02)));
  Run(host, [&] {
    host.Click(patchsetup::kChooseButton);
    EXPECT_EQ(host.GetText(patchsetup::kFolderEdit), "");
    // A cancelled choose clears both the edit box and the global folder, but leaves the config
    // file alone.
    EXPECT_EQ(patchsetup::InstallDirectory(), "");
    EXPECT_EQ(Read(Config()), config) << "a cancel writes nothing";
    // The click reads the config again and sets the global folder, while the edit box stays empty.
    host.Click(patchsetup::kInstallButton);
    EXPECT_EQ(patchsetup::InstallDirectory(), game_);
    EXPECT_EQ(host.GetText(patchsetup::kFolderEdit), "") << "not shown on this path";
  });
  EXPECT_EQ(host.messages(), (Messages{{kInfo, kSuccess}}));
  EXPECT_EQ(Read(Archive()), Expected(archive, p, {0}));
}

// Neither click finds a folder, and both pickers are cancelled. Nothing is installed and no config
// file is created.
TEST_F(SetupInstall, NoFolderAnywhereAndACancelledPickerDoNothing) {
  ScriptedHost host(program_.path(), "patchsetup.exe");
  host.AnswerFolderPicker("");
  host.AnswerFolderPicker("");
  Run(host, [&] {
    host.TypeText(patchsetup::kFolderEdit, "typed");
    host.Click(patchsetup::kOldPatchButton);
    // A cancelled picker also clears text the user typed.
    EXPECT_EQ(host.GetText(patchsetup::kFolderEdit), "");
    host.Click(patchsetup::kInstallButton);
    ExpectButtonsEnabled(host);
  });
  const auto shown = host.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, Shown::FolderPicker);
  EXPECT_EQ(shown[1].kind, Shown::FolderPicker);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(host::NativePath(Config()))));
}

// The typed folder holds a valid archive too. Only its unchanged bytes show that the install used
// the folder from the config instead.
TEST_F(SetupInstall, TextTypedIntoTheEditBoxIsNeverUsed) {
  const GbkText typed = Folder("typed");
  const ByteString archive = ArchiveOf({"a"});
  fixtures::WriteFile(Archive(), archive);
  fixtures::WriteFile(ArchiveIn(typed), archive);
  const TestPatch p = MakeLines({"a"});
  WriteConfig(game_);
  ScriptedHost host(program_.path(), "patchsetup.exe");
  host.AnswerFileDialog(File("p.patch", PatchBytes(p, PatchVersion::kV01)));
  Run(host, [&] {
    host.TypeText(patchsetup::kFolderEdit, typed);
    host.Click(patchsetup::kOldPatchButton);
    EXPECT_EQ(patchsetup::InstallDirectory(), game_);
  });
  EXPECT_EQ(host.messages(), (Messages{{kInfo, kSuccess}}));
  EXPECT_EQ(Read(Archive()), Expected(archive, p, {0}));
  EXPECT_EQ(Read(ArchiveIn(typed)), archive) << "the typed folder is untouched";
  EXPECT_EQ(host::ReadProfileFile(Config(), "目录", "安装目录"), game_);
}

// ---- A running worker ------------------------------------------------------------

TEST_F(SetupInstall, WhileAWorkerRunsBothButtonsAreDisabledAndTheWindowStaysOpen) {
  // In deferred mode a click starts a worker that does not run until RunDeferredWorkers. This
  // keeps the program in its busy state for the checks below.
  for (const PatchVersion version : {PatchVersion::kV02, PatchVersion::kV01}) {
    SCOPED_TRACE(NameOf(version));
    const ByteString archive = ArchiveOf({"a"});
    fixtures::WriteFile(Archive(), archive);
    const TestPatch p = MakeLines({"a"});
    WriteConfig(game_);
    ScriptedHost host(program_.path(), "patchsetup.exe");
    host.SetWorkerMode(ScriptedHost::WorkerMode::Deferred);
    host.AnswerFileDialog(File("p", PatchBytes(p, version)));
    const char* other = version == PatchVersion::kV02 ? patchsetup::kOldPatchButton : patchsetup::kInstallButton;
    Run(host, [&] {
      host.Click(ButtonFor(version));  // started, not finished
      EXPECT_FALSE(host.IsEnabled(patchsetup::kInstallButton));
      EXPECT_FALSE(host.IsEnabled(patchsetup::kOldPatchButton));
      EXPECT_EQ(patchsetup::RunningWorkers(), 1);
      // Both further clicks must start nothing. Only one worker is run afterwards, and the archive
      // shows a single install.
      host.Click(other);  // a click that slipped through is refused
      host.Click(ButtonFor(version));
      // A close during the work is refused with the wait message, which is the first entry of the
      // expected list.
      EXPECT_FALSE(host.UserCloses(patchsetup::kMainWindow));
      EXPECT_TRUE(host.IsLoaded(patchsetup::kMainWindow));
      EXPECT_EQ(host.RunDeferredWorkers(), 1u) << "one worker only";
      ExpectButtonsEnabled(host);
      // Once the worker is done, closing the window is allowed again.
      EXPECT_TRUE(host.UserCloses(patchsetup::kMainWindow));
    });
    EXPECT_EQ(host.messages(), (Messages{{kInfo, "正在处理，请等待完成后再关闭"}, {kInfo, kSuccess}}));
    EXPECT_EQ(Read(Archive()), Expected(archive, p, {0})) << "installed once";
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
}

// The worker and the choose clicks race for real threads here. The check accepts either archive
// receiving the patch but never both, and never a mix.
TEST_F(SetupInstall, ChoosingFoldersWhileAWorkerInstallsOnItsOwnThread) {
  // The worker copies the folder when it starts; "选择" on the window thread
  // meanwhile changes only the globals, and the patch lands whole in one of
  // the two archives.
  const GbkText later = Folder("later");
  const ByteString archive = ArchiveOf({"a"});
  fixtures::WriteFile(Archive(), archive);
  fixtures::WriteFile(ArchiveIn(later), archive);
  const TestPatch p = MakeLines({"a"});
  WriteConfig(game_);
  ScriptedHost host(program_.path(), "patchsetup.exe");
  host.SetWorkerMode(ScriptedHost::WorkerMode::Deferred);
  host.AnswerFileDialog(File("p.patch2", PatchBytes(p, PatchVersion::kV02)));
  // 50 picker answers alternate later and game_, ending on game_ at i = 49.
  for (int i = 0; i < 50; ++i) host.AnswerFolderPicker(i % 2 == 0 ? later : game_);
  Run(host, [&] {
    host.Click(patchsetup::kInstallButton);
    host.StartDeferredWorkers();
    for (int i = 0; i < 50; ++i) host.Click(patchsetup::kChooseButton);
    host.JoinWorkers();
    ExpectButtonsEnabled(host);
  });
  EXPECT_EQ(host.messages(), (Messages{{kInfo, kSuccess}}));
  const ByteString installed = Expected(archive, p, {0});
  const ByteString in_game = Read(Archive()), in_later = Read(ArchiveIn(later));
  // Exactly one of the two archives holds the installed bytes, and the other is unchanged.
  EXPECT_TRUE((in_game == installed && in_later == archive) || (in_game == archive && in_later == installed));
}

// ---- The folder read once the patch is chosen; turns; memory -------------------

TEST_F(SetupInstall, TheWorkerTakesTheFolderChosenWhileItsDialogWasOpen) {
  const GbkText later = Folder("later");
  const ByteString archive = ArchiveOf({"a"});
  fixtures::WriteFile(Archive(), archive);
  fixtures::WriteFile(ArchiveIn(later), archive);
  const TestPatch p = MakeLines({"a"});
  WriteConfig(game_);
  ScriptedHost host(program_.path(), "patchsetup.exe");
  host.AnswerFileDialog(File("p.patch2", PatchBytes(p, PatchVersion::kV02)));
  host.AnswerFolderPicker(later);
  // "选择" clicked while the open dialog is up.
  host.OnShown([&](const ScriptedHost::Shown& s) {
    if (s.kind == ScriptedHost::Shown::FileDialog) host.Click(patchsetup::kChooseButton);
  });
  Run(host, [&] { host.Click(patchsetup::kInstallButton); });
  EXPECT_EQ(host.messages(), (Messages{{kInfo, kSuccess}}));
  // The folder is read after the patch is chosen, so the folder picked during the dialog receives
  // the install.
  EXPECT_EQ(Read(ArchiveIn(later)), Expected(archive, p, {0})) << "installed where the folder pointed at the end";
  EXPECT_EQ(Read(Archive()), archive);
}

// ScriptedArchiveLocks stands in for install locks. Holding the archive's identity elsewhere must
// refuse the install with a message and leave the bytes unchanged.
TEST_F(SetupInstall, AnArchiveAnotherProcessInstallsIntoIsRefused) {
  host::ScriptedArchiveLocks locks;
  host::SetInstallLocks(&locks);
  for (const PatchVersion version : {PatchVersion::kV02, PatchVersion::kV01}) {
    SCOPED_TRACE(NameOf(version));
    const ByteString archive = ArchiveOf({"a"});
    fixtures::WriteFile(Archive(), archive);
    WriteConfig(game_);
    ScriptedHost host(program_.path(), "patchsetup.exe");
    host.AnswerFileDialog(File("p", PatchBytes(MakeLines({"a"}), version)));
    // The lock is taken on the identity of this archive. It is released before the next format so
    // that each run is refused exactly once.
    locks.HoldElsewhere(fixtures::IdentityOf(Archive()));
    Run(host, [&] {
      host.Click(ButtonFor(version));
      ExpectButtonsEnabled(host);
    });
    EXPECT_EQ(host.messages(), (Messages{{kInfo, "正在安装补丁，请等待安装完成"}}));
    EXPECT_EQ(Read(Archive()), archive);
    locks.ReleaseElsewhere(fixtures::IdentityOf(Archive()));
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
  // The locks object is local, so the hook is cleared before it goes out of scope. Two refusals
  // are expected, one per format.
  host::SetInstallLocks(nullptr);
  EXPECT_EQ(locks.refusals(), 2);
}

TEST_F(SetupInstall, OnAPlayersWindows) {
  // A game folder the user may not write, a running game that holds
  // Data.vnt, a game copied from a disc, and patches marked read-only, with
  // both buttons.
  enum What { kDenied, kHeld, kReadOnlyArchive, kReadOnlyPatch };
  const struct {
    const char* what;
    What what_kind;
    Messages expected;
  } cases[] = {
      {"a game folder under Program Files, not elevated", kDenied,
       {{"c错误", "没有写入Data.vnt的权限，请以管理员身份运行"}}},
      {"the game runs and holds Data.vnt", kHeld, {{"c错误", "Data.vnt正被其他程序使用，请关闭游戏后再安装"}}},
      {"a game copied from a disc keeps the read-only attribute", kReadOnlyArchive,
       {{"c错误", "Data.vnt是只读文件，请取消只读属性后再安装"}}},
      {"a read-only patch is only read", kReadOnlyPatch, {{kInfo, kSuccess}}},
  };
  for (const PatchVersion version : {PatchVersion::kV02, PatchVersion::kV01}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(NameOf(version)) + ": " + c.what);
      const ByteString archive = ArchiveOf({"a"});
      fixtures::WriteFile(Archive(), archive);
      WriteConfig(game_);
      const TestPatch p = MakeLines({"a"});
      const GbkText patch = File("p.any", PatchBytes(p, version));
      // RefusingFiles wraps the platform files and refuses chosen operations on chosen paths. Each
      // case sets one refusal before the host is told to use the wrapper.
      host::RefusingFiles files(host::PlatformFiles());
      if (c.what_kind == kDenied) files.DenyWriting(Archive());
      if (c.what_kind == kHeld) files.HoldForWriting(Archive());
      if (c.what_kind == kReadOnlyArchive)
        files.RefuseWriting(Archive(), host::windows_code::kAccessDenied, host::windows_code::kAttributeReadOnly);
      // Denying writes to the patch must not matter, because a successful install only reads the
      // patch.
      if (c.what_kind == kReadOnlyPatch) files.DenyWriting(patch);
      ScriptedHost host(program_.path(), "patchsetup.exe");
      host.SetFiles(&files);
      host.AnswerFileDialog(patch);
      Run(host, [&] {
        host.Click(ButtonFor(version));
        ExpectButtonsEnabled(host);
      });
      EXPECT_EQ(host.messages(), c.expected);
      EXPECT_EQ(Read(Archive()), c.what_kind == kReadOnlyPatch ? Expected(archive, p, {0}) : archive);
      host::ResetBindingForTests();
      fixtures::BindLibrary();
    }
  }
}

TEST_F(SetupInstall, AnInstallOutOfMemorySaysSoAndWritesNothing) {
  for (const PatchVersion version : {PatchVersion::kV02, PatchVersion::kV01}) {
    SCOPED_TRACE(NameOf(version));
    const ByteString archive = ArchiveOf({"a"});
    fixtures::WriteFile(Archive(), archive);
    WriteConfig(game_);
    TestPatch big = MakeLines({"a"});
    // 4 << 20 is 4,194,304 bytes: the block grows but the index line keeps its short size.
    // PatchBytes records the grown block size as the data length.
    big.block.resize(4 << 20, 'z');
    ScriptedHost host(program_.path(), "patchsetup.exe");
    host.AnswerFileDialog(File("big", PatchBytes(big, version)));
    {
      // The cap of 1 << 20 = 1,048,576 bytes lies below the patch data. It applies only inside
      // this scope, so Refused() is read before the limit is lifted.
      testing_support::AllocationLimit limit(1 << 20);
      Run(host, [&] {
        host.Click(ButtonFor(version));
        ExpectButtonsEnabled(host);
      });
      EXPECT_GT(testing_support::AllocationLimit::Refused(), 0u);
    }
    EXPECT_EQ(host.messages(), (Messages{{kInfo, "内存不足，补丁未安装"}}));
    // Running out of memory must leave the archive byte for byte as it was.
    EXPECT_EQ(Read(Archive()), archive);
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
}

}  // namespace
