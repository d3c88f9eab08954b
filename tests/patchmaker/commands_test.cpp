// patchmaker's commands on the scripted host: install (button, drop, command
// line), generate, load, convert, list editing, file type and command line.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "host/archive_lock.h"
#include "host/scripted/scripted_archive_locks.h"
#include "host/binding.h"
#include "host/scripted/faulty_files.h"
#include "host/scripted/forwarding_files.h"
#include "host/scripted/refusing_files.h"
#include "host/scripted/scripted_framework.h"
#include "host/scripted/scripted_host.h"
#include "host/scripted/whole_files.h"
#include "patchmaker/commands.h"
#include "patchmaker/globals.h"
#include "patchmaker/main_window.h"
#include "patchmaker/program.h"
#include "tests/patchmaker/fixtures.h"
#include "tests/support/allocation_limit.h"
#include "tests/support/hex.h"

namespace {

using fixtures::ByteString;
using fixtures::GbkText;
using host::ScriptedHost;
using patchmaker::PatchEntry;
using Messages = std::vector<std::pair<GbkText, GbkText>>;

// Reads the whole file into a byte string and hands it back as text, so tests can compare files
// byte for byte. The read's own result is not checked.
GbkText Read(const GbkText& path) {
  ByteString b;
  host::ReadWholeFile(path, &b);
  return b;
}

// Each test gets a fresh temporary program folder with a game folder inside it, whose archive
// holds two entries. Tests drive the program through a ScriptedHost whose message loop is a lambda
// passed to Run.
class Commands : public testing::Test {
 protected:
  // The binding is reset before the fixtures bind the library, so nothing bound by an earlier test
  // carries into this one. Loops that run several cases in one test repeat the reset and bind for
  // the same reason.
  void SetUp() override {
    host::ResetBindingForTests();
    fixtures::BindLibrary();  // the fixtures encrypt patch indexes before the program starts
    // The game folder sits inside the program folder, so one temporary directory holds Config.ini,
    // the patches and the archive.
    game_ = program_.path() + "\\game";
    // NativePath turns the GBK path into one std::filesystem can use; every filesystem call in
    // these tests goes through it.
    std::filesystem::create_directories(std::filesystem::path(host::NativePath(game_)));
    // The archive holds a and b.
    fixtures::WriteFile(Archive(), fixtures::BuildArchive({{"a.txt", patchmaker::DeflateRawStream("old a"), 5},
                                                          {"b.txt", patchmaker::DeflateRawStream("old b"), 5}}));
  }
  // Unbinds after the test, so the next test's SetUp starts from an unbound host.
  void TearDown() override { host::ResetBindingForTests(); }

  GbkText Archive() const { return game_ + "\\Data.vnt"; }
  // Stores the install folder in Config.ini next to the program. Tests of drops on the install
  // page need it: such a drop reads the folder from Config.ini afresh, ignoring the registry.
  void WriteConfig(const GbkText& folder) {
    host::WriteProfileFile(program_.File("Config.ini"), "目录", "安装目录", folder);
  }
  // Writes `content` under `name` in the program folder and returns the full path, ready to answer
  // a dialog or to be dropped.
  GbkText File(const GbkText& name, const GbkText& content) {
    const GbkText path = program_.File(name);
    fixtures::WriteFile(path, content);
    return path;
  }
  // A patch replacing a.txt (and adding new.txt).
  GbkText Patch(const GbkText& name = "p.patch2") {
    // Each triple is the name, the deflated stream and the uncompressed size: 5 for "new a" and 9
    // for "brand new". Installed over the fixture's archive, it leaves three entries: a.txt (new),
    // b.txt (old) and new.txt.
    return File(name, fixtures::MakePatch({{"a.txt", patchmaker::DeflateRawStream("new a"), 5},
                                           {"new.txt", patchmaker::DeflateRawStream("brand new"), 9}}));
  }
  // The inflated content of an archive entry.
  GbkText Entry(const GbkText& name) {
    // Re-reads and parses the archive on every call, so it always shows what the program last
    // wrote.
    const fixtures::ParsedArchive archive = fixtures::ParseArchive(Read(Archive()));
    for (const auto& e : archive.entries) {
      if (e.name != name) continue;
      const ByteString stream = fixtures::StreamOf(archive, e);
      // The buffer is sized from the entry's recorded uncompressed size. If the stream inflates to
      // more than that, uncompress does not return Z_OK, and the entry reads as "<bad stream>".
      GbkText out(static_cast<std::size_t>(e.uncompressed_size), '\0');
      uLongf len = static_cast<uLongf>(out.size());
      // zlib's uncompress expects compress()'s wrapped format. The Deflate test below checks that
      // DeflateRawStream produces exactly that format.
      if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(stream.data()),
                     static_cast<uLong>(stream.size())) != Z_OK)
        return "<bad stream>";
      // Trims the result to the length actually inflated, so a size recorded larger than the data
      // shows up as a mismatch rather than as trailing NULs.
      out.resize(len);
      return out;
    }
    // The two sentinels cannot equal any content the tests write, so a failed EXPECT_EQ shows
    // whether the entry was missing or unreadable.
    return "<missing>";
  }
  // Runs the program with `steps` as its message loop; answers the exit code.
  int Run(ScriptedHost& host, const std::function<void()>& steps) {
    // The steps run in place of the message loop. A program that ends during start-up, as after a
    // command-line install, never runs them.
    host.SetMessageLoop(steps);
    try {
      // A program that returns normally gives its exit code here. One that ends itself by throwing
      // ProgramExited gives its code from the catch, so callers see both cases alike.
      return host::RunProgram(host, patchmaker::Program());
    } catch (const host::ProgramExited& e) {
      return e.exit_code;
    }
  }

  // Everything a test writes lives under this folder, the game folder included.
  fixtures::TempDir program_;
  GbkText game_;
};

// ---- Installing -----------------------------------------------------------

TEST_F(Commands, FirstInstallClickAsksForTheFolderThenInstalls) {
  // The host is rooted in the program folder; Config.ini does not exist yet, so the first click
  // must ask for the game folder.
  ScriptedHost host(program_.path());
  const GbkText patch = Patch();
  // Answers queue in order: the folder picker takes game_, and the open dialog that follows takes
  // the patch.
  host.AnswerFolderPicker(game_);
  host.AnswerFileDialog(patch);
  Run(host, [&] {
    // The inline worker runs inside the click, so by the next line the install has finished and
    // the button is enabled again.
    host.Click(patchmaker::kInstallButton);
    EXPECT_EQ(host.GetText(patchmaker::kFolderEdit), game_);
    EXPECT_TRUE(host.IsEnabled(patchmaker::kInstallButton));
  });
  // The folder picked on the first click is written to Config.ini and also shown in the edit box.
  EXPECT_EQ(host::ReadProfileFile(program_.File("Config.ini"), "目录", "安装目录"), game_);
  // A button install says only the success text; drop and command-line installs prefix the patch
  // path and a CRLF.
  EXPECT_EQ(host.messages(), (Messages{{"提示", "安装成功"}}));
  EXPECT_EQ(Entry("a.txt"), "new a");
  EXPECT_EQ(Entry("b.txt"), "old b");
  EXPECT_EQ(Entry("new.txt"), "brand new");
  const auto shown = host.shown();
  ASSERT_GE(shown.size(), 2u);
  // shown[0] is the folder picker and shown[1] the open dialog; the dialog proposes New.patch2 in
  // the program folder with a .patch2-only filter.
  EXPECT_EQ(shown[0].caption, "请选择Qelmar的安装目录");
  EXPECT_EQ(shown[1].request.filter, "补丁文件（*.patch2）|*.patch2");
  EXPECT_EQ(shown[1].request.file_name, "New.patch2");
  EXPECT_EQ(shown[1].request.initial_folder, program_.path());
  // The install's progress bar ends at 100.
  EXPECT_EQ(host.positions(patchmaker::kInstallProgress).back(), 100);
}

TEST_F(Commands, CancelledPickerAndCancelledOpenDialog) {
  ScriptedHost host(program_.path());
  // An empty answer is a cancelled picker. The second click asks again because no folder was
  // stored.
  host.AnswerFolderPicker("");
  host.AnswerFolderPicker(game_);
  // nullopt cancels the open dialog, which is the only step here that produces a message.
  host.AnswerFileDialog(std::nullopt);
  Run(host, [&] {
    host.Click(patchmaker::kInstallButton);  // cancelled picker: nothing else
    EXPECT_EQ(host.GetText(patchmaker::kFolderEdit), "");
    // A cancelled picker leaves the edit box empty and says nothing.
    EXPECT_TRUE(host.messages().empty());
    host.Click(patchmaker::kInstallButton);  // asks again, then the open dialog is cancelled
  });
  EXPECT_EQ(host.messages(), (Messages{{"提示", "请选择要安装的补丁"}}));
  EXPECT_EQ(host.unexpected_dialogs(), 0);
}

TEST_F(Commands, DropOnTheInstallPageAsksThenInstallsEachPatch2) {
  WriteConfig(game_);
  ScriptedHost host(program_.path());
  const GbkText patch = Patch();
  const GbkText other = File("x.PATCH2", "not installed");
  // Three pieces, each ending in CRLF. Only the lower-case .patch2 piece is installed: had
  // x.PATCH2 (not a patch) or notes.txt been tried, a failure message would sit beside the single
  // success.
  const GbkText dropped = patch + "\r\n" + other + "\r\n" + program_.File("notes.txt") + "\r\n";
  // The one answer goes to the confirmation question the drop asks before installing.
  host.AnswerQuestion(true);
  Run(host, [&] {
    // Page 1 of the tab is the install page; drops there install, while drops elsewhere load into
    // the list.
    host.SetCurrentPage(patchmaker::kTab, 1);
    host.Drop(dropped);
  });
  const auto shown = host.shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].kind, ScriptedHost::Shown::Question);
  EXPECT_EQ(shown[0].caption, "信息：");
  // The question counts every piece and repeats the dropped text verbatim after a CRLF.
  EXPECT_EQ(shown[0].text, "是否安装以下3个补丁\r\n" + dropped);
  EXPECT_EQ(host.messages(), (Messages{{"提示", patch + "\r\n安装成功"}}));
  EXPECT_EQ(Entry("a.txt"), "new a");
}

TEST_F(Commands, DropOnTheInstallPageWithoutConfigDoesNothing) {
  ScriptedHost host(program_.path());
  // With no Config.ini, the registry value supplies the install folder at start-up, as the first
  // check in the loop shows.
  host.SetUserRegistry("Software\\Vantro\\QelmarClient", "QelmarPath", game_);
  Run(host, [&] {
    EXPECT_EQ(patchmaker::InstallDirectory(), game_);
    host.SetCurrentPage(patchmaker::kTab, 1);
    host.Drop(Patch());
    // The drop reads Config.ini afresh, finds no folder and clears the directory. It then asks
    // nothing and installs nothing.
    EXPECT_EQ(patchmaker::InstallDirectory(), "") << "read afresh from Config.ini";
  });
  EXPECT_TRUE(host.shown().empty());
}

TEST_F(Commands, CommandLineInstallEndsTheProgramWithZero) {
  WriteConfig(game_);
  ScriptedHost host(program_.path());
  // The blank in the name tests that the unquoted remainder of the command line is rejoined into a
  // single path.
  const GbkText patch = Patch("with blank.patch2");
  host.SetCommandLine("C:\\tools\\patchmaker.exe " + patch);  // unquoted, as the association passes it
  bool loop_ran = false;
  // A successful command-line install ends the program with exit code 0 before the message loop
  // would start.
  EXPECT_EQ(Run(host, [&] { loop_ran = true; }), 0);
  EXPECT_FALSE(loop_ran) << "the message loop is never entered";
  EXPECT_EQ(host.messages(), (Messages{{"提示", patch + "\r\n安装成功"}}));
  // The command-line install reports progress on the loading window's bar, not on the main
  // window's.
  EXPECT_EQ(host.positions("LoadingWindow.进度条1").back(), 100);
  // Ending after a command-line install detaches the library.
  EXPECT_TRUE(host::LibraryDetached());
  EXPECT_EQ(Entry("new.txt"), "brand new");
}

TEST_F(Commands, FailedCommandLineInstallLeavesTheLoadingWindowOpen) {
  WriteConfig(game_);
  ScriptedHost host(program_.path());
  const GbkText bad = File("bad.patch2", "no patch at all");
  // The program path is quoted here, so the patch path is whatever follows it.
  host.SetCommandLine("\"C:\\tools\\patchmaker.exe\" " + bad);
  bool loop_ran = false;
  Run(host, [&] {
    loop_ran = true;
    // After a failed command-line install the loading window stays up and keeps its label, and the
    // tab is switched to the install page.
    EXPECT_TRUE(host.IsLoaded(patchmaker::kLoadingWindow));
    EXPECT_EQ(host.GetText(patchmaker::kLoadingLabel), bad + "\r\n载入中：");
    EXPECT_EQ(host.CurrentPage(patchmaker::kTab), 1);
  });
  EXPECT_TRUE(loop_ran);
  // The failure message is the one a button or drop install gives for a file that is not a patch.
  EXPECT_EQ(host.messages(), (Messages{{"提示", "打开补丁失败"}}));
}

TEST_F(Commands, OneInstallationAtATime) {
  WriteConfig(game_);
  ScriptedHost host(program_.path());
  // In Deferred mode workers are queued rather than run, so the test controls when an install is
  // inside its work.
  host.SetWorkerMode(ScriptedHost::WorkerMode::Deferred);
  const GbkText patch = Patch();
  Run(host, [&] {
    // The button's worker is held inside its installation while a drop arrives.
    ASSERT_TRUE(patchmaker::BeginInstallation());
    host.SetCurrentPage(patchmaker::kTab, 1);
    host.AnswerQuestion(true);
    // The drop is refused with the busy message and does not wait, even though its question was
    // answered yes.
    host.Drop(patch);
    // Releases the guard taken above, so the program ends with no installation held.
    patchmaker::EndInstallation();
  });
  EXPECT_EQ(host.messages(), (Messages{{"提示", "正在安装补丁，请等待安装完成"}}));
  EXPECT_EQ(Entry("a.txt"), "old a") << "the refused drop changed nothing";
}

TEST_F(Commands, WhileAFailureIsShownNothingIsHeld) {
  // The user reads why the button's install failed and drops a patch meanwhile:
  // the failed install holds neither this process's guard nor the archive's turn.
  WriteConfig(game_);
  ScriptedHost host(program_.path());
  const GbkText bad = File("bad.patch2", "no patch at all");
  const GbkText good = Patch();
  host.AnswerFileDialog(bad);
  bool dropped = false;
  // OnShown runs while the failure message is on screen, so the checks and the drop inside it
  // happen during that message.
  host.OnShown([&](const ScriptedHost::Shown& shown) {
    // The `dropped` flag makes the callback act once; the drop's own success message would
    // otherwise enter it again.
    if (dropped || shown.kind != ScriptedHost::Shown::Message || shown.text != "打开补丁失败") return;
    dropped = true;
    // Being able to take the archive's lock while the failure is shown proves that the failed
    // install released it.
    EXPECT_NE(host::PlatformArchiveLocks().TryTake(fixtures::IdentityOf(Archive())), nullptr) << "the archive's turn is free";
    host.SetCurrentPage(patchmaker::kTab, 1);
    host.AnswerQuestion(true);
    host.Drop(good);
  });
  Run(host, [&] { host.Click(patchmaker::kInstallButton); });
  EXPECT_TRUE(dropped);
  EXPECT_EQ(host.messages(), (Messages{{"提示", "打开补丁失败"}, {"提示", good + "\r\n安装成功"}}));
  EXPECT_EQ(Entry("a.txt"), "new a");
}

TEST_F(Commands, TheWindowStaysOpenWhileAWorkerRuns) {
  WriteConfig(game_);
  ScriptedHost host(program_.path());
  // Deferred workers stay queued until RunDeferredWorkers, which lets the test try to close the
  // window mid-work.
  host.SetWorkerMode(ScriptedHost::WorkerMode::Deferred);
  host.AnswerFileDialog(Patch());
  Run(host, [&] {
    host.Click(patchmaker::kInstallButton);  // the worker has started, not finished
    // Closing is refused while a worker is queued, and a message says so; after the worker runs,
    // closing succeeds.
    EXPECT_FALSE(host.UserCloses(patchmaker::kMainWindow));
    EXPECT_TRUE(host.IsLoaded(patchmaker::kMainWindow));
    host.RunDeferredWorkers();
    EXPECT_TRUE(host.UserCloses(patchmaker::kMainWindow));
  });
  EXPECT_EQ(host.messages(), (Messages{{"提示", "正在处理，请等待完成后再关闭"}, {"提示", "安装成功"}}));
}

// ---- Generation -----------------------------------------------------------

TEST_F(Commands, GenerateFromFilesAndFromLoadedEntries) {
  ScriptedHost host(program_.path());
  const GbkText f1 = File("one.bin", "first file content"), f2 = File("two.bin", "second");
  const GbkText empty = File("empty.bin", "");
  const GbkText out = program_.File("out.patch2"), again = program_.File("again.patch2");
  host.AnswerFileDialog(out);
  Run(host, [&] {
    // The middle row's replacement is an empty file. The rows are named a.txt, e.txt and b.txt, so
    // the column-0 names differ from the file names.
    for (const auto& [name, path] : std::vector<std::pair<GbkText, GbkText>>{{"a.txt", f1}, {"e.txt", empty}, {"b.txt", f2}}) {
      const int row = host.AppendRow(patchmaker::kList, name);
      host.SetItemText(patchmaker::kList, row, 1, path);
    }
    host.Click(patchmaker::kGenerateButton);
    // One position per row: 100×1/3 and 100×2/3 truncate to 33 and 66, and the last row gives 100.
    EXPECT_EQ(host.positions(patchmaker::kGenerateProgress), (std::vector<int>{33, 66, 100}));
    EXPECT_TRUE(host.IsEnabled(patchmaker::kGenerateButton));
    // One thread gives the same file.
    patchmaker::SetCompressionThreads(1);
    host.AnswerFileDialog(program_.File("single.patch2"));
    host.Click(patchmaker::kGenerateButton);
    // Zero restores the default thread count, which the later test labels "one per core".
    patchmaker::SetCompressionThreads(0);
    host.AnswerFileDialog(again);
    // Load the result into an emptied list and generate again: the same bytes.
    host.SetChecked(patchmaker::kClearCheck, true);
    host.Drop(out);
    // Column 1 of a loaded row names its entry in the loaded table as 内部ID plus a number counted
    // from 1, so the third row reads 内部ID3.
    EXPECT_EQ(host.ItemText(patchmaker::kList, 2, 1), "内部ID3");
    host.Click(patchmaker::kGenerateButton);
  });
  EXPECT_EQ(host.messages(), (Messages{{"补丁生成", "成功"}, {"补丁生成", "成功"}, {"信息：", "补丁载入完成"}, {"补丁生成", "成功"}}));
  const ByteString bytes = Read(out);
  EXPECT_EQ(Read(program_.File("single.patch2")), bytes);
  // Comparing hex strings makes a mismatch print as readable bytes.
  EXPECT_EQ(testing_support::ToHex(Read(again)), testing_support::ToHex(bytes));
  patchmaker::PatchFile patch;
  auto file = host::PlatformFiles().OpenForReading(out);
  ASSERT_EQ(patchmaker::ReadPatchFile(file.get(), patchmaker::PatchVersion::kV02, patchmaker::DefaultPatchKeyStream(),
                                      true, &patch),
            patchmaker::PatchReadStatus::kOk);
  ASSERT_EQ(patch.lines.size(), 3u);
  // c1 is the first row's compressed size. The empty row starts at c1 and adds nothing, so the
  // third row also starts at c1: offsets 0, c1, c1.
  const auto c1 = patchmaker::DeflateRawStream("first file content").size();
  EXPECT_EQ(patch.lines[0].offset, 0);
  EXPECT_EQ(patch.lines[1].offset, static_cast<std::int32_t>(c1));
  // The empty file deflates to nothing, since DeflateRawStream("") is empty, so its compressed
  // size is 0.
  EXPECT_EQ(patch.lines[1].compressed_size, 0);
  EXPECT_EQ(patch.lines[2].offset, static_cast<std::int32_t>(c1)) << "an empty file adds no bytes";
  // 6 is the length of "second", the third row's file.
  EXPECT_EQ(patch.lines[2].uncompressed_size, 6);
}

TEST_F(Commands, GenerationOnAWorkerBesideLoadsOnTheWindowThread) {
  // Real threads: the generation snapshots rows and entries while the window
  // thread loads patches into the same list and table.
  ScriptedHost host(program_.path());
  // Deferred mode plus StartDeferredWorkers runs the generation on a real thread at the same time
  // as the drops below.
  host.SetWorkerMode(ScriptedHost::WorkerMode::Deferred);
  // Six patches of names of their own: a list never names a file twice.
  std::vector<GbkText> loaded;
  // Each patch has two entries, x<k>1 and x<k>2, so no two loads share a name.
  for (int k = 0; k < 6; ++k) {
    const GbkText x = "x" + std::to_string(k);
    loaded.push_back(File("l" + std::to_string(k) + ".patch2", fixtures::MakePatch({{x + "1", "s1", 1}, {x + "2", "s2", 2}})));
  }
  const GbkText f = File("f.bin", "file content");
  const GbkText out = program_.File("threads.patch2");
  host.AnswerFileDialog(out);
  Run(host, [&] {
    host.Drop(loaded[0]);
    for (int i = 0; i < 50; ++i) {
      const int row = host.AppendRow(patchmaker::kList, "f" + std::to_string(i));
      host.SetItemText(patchmaker::kList, row, 1, f);
    }
    host.Click(patchmaker::kGenerateButton);
    host.StartDeferredWorkers();
    // These five loads land while the worker may be snapshotting the list and table.
    for (int k = 1; k < 6; ++k) host.Drop(loaded[k]);
    // Waits for the generation thread before the loop ends and the program shuts down.
    host.JoinWorkers();
  });
  const Messages m = host.messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), std::make_pair(GbkText("补丁生成"), GbkText("成功"))), 1);
  EXPECT_EQ(std::count(m.begin(), m.end(), std::make_pair(GbkText("信息："), GbkText("补丁载入完成"))), 6);
  patchmaker::PatchFile patch;
  auto file = host::PlatformFiles().OpenForReading(out);
  ASSERT_EQ(patchmaker::ReadPatchFile(file.get(), patchmaker::PatchVersion::kV02, patchmaker::DefaultPatchKeyStream(),
                                      false, &patch),
            patchmaker::PatchReadStatus::kOk);
  // 50 file rows plus the first patch's 2 entries make at least 52. Loads that reached the
  // snapshot before the worker took it add more, so only a lower bound holds.
  EXPECT_GE(patch.entry_count, 52);
}

TEST_F(Commands, ProgressOfAHundredRows) {
  ScriptedHost host(program_.path());
  const GbkText f = File("f.bin", "x");
  host.AnswerFileDialog(program_.File("many.patch2"));
  Run(host, [&] {
    for (int i = 0; i < 100; ++i) {
      host.AppendRow(patchmaker::kList, "f" + std::to_string(i));
      host.SetItemText(patchmaker::kList, i, 1, f);
    }
    host.Click(patchmaker::kGenerateButton);
  });
  const std::vector<int> p = host.positions(patchmaker::kGenerateProgress);
  // One position per row, 100 in all.
  ASSERT_EQ(p.size(), 100u);
  // These values pin the program's rounding: row 29 of 100 shows 28 and row 57 shows 56, while the
  // last row shows 100.
  EXPECT_EQ(p[28], 28) << "row 29 of 100";
  EXPECT_EQ(p[56], 56) << "row 57 of 100";
  EXPECT_EQ(p[99], 100);
}

TEST_F(Commands, GenerationFailuresWriteNothing) {
  const GbkText good = File("good.bin", "content");
  // Each case lists rows and the single message expected, with rows counted from 1.
  struct Case {
    const char* what;
    std::vector<std::pair<GbkText, GbkText>> rows;  // (column 0, column 1)
    Messages expected;
  };
  // The internal-id case has no patch loaded, so the table is empty and ID7 names nothing in it.
  const Case cases[] = {
      {"placeholder in row 3",
       {{"a", good}, {"b", good}, {patchmaker::kPlaceholderName, good}},
       {{"生成失败", "第 3 行-请输入欲替换的文件名"}}},
      {"unreadable replacement", {{"a", good}, {"b", program_.File("missing.bin")}}, {{"生成失败", "第 2 行-无法读取替换文件"}}},
      {"internal id outside the table", {{"a", "内部ID7"}}, {{"生成失败", "第 1 行-补丁数据不完整"}}},
      {"name with a bar", {{"a|b", good}}, {{"生成失败", "第 1 行-文件名不能包含|或换行"}}},
      {"name with a line break", {{"a\r\nb", good}}, {{"生成失败", "第 1 行-文件名不能包含|或换行"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHost host(program_.path());
    const GbkText target = program_.File("target.patch2");
    // A target that already exists: a failed generation must leave its bytes untouched.
    fixtures::WriteFile(target, "an older patch");
    host.AnswerFileDialog(target);
    Run(host, [&] {
      for (const auto& [name, path] : c.rows) {
        const int row = host.AppendRow(patchmaker::kList, name);
        host.SetItemText(patchmaker::kList, row, 1, path);
      }
      host.Click(patchmaker::kGenerateButton);
      EXPECT_TRUE(host.IsEnabled(patchmaker::kGenerateButton));
    });
    EXPECT_EQ(host.messages(), c.expected);
    EXPECT_EQ(Read(target), "an older patch");
    // Gives the next case a fresh binding, as SetUp does.
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
}

TEST_F(Commands, ANameIsNeverCarriedOrReplacedTwice) {
  WriteConfig(game_);
  const GbkText content = File("content.bin", "content");
  // Two rows named alike: the patch would add the name twice to an archive.
  {
    ScriptedHost host(program_.path());
    const GbkText target = program_.File("twice.patch2");
    host.AnswerFileDialog(target);
    Run(host, [&] {
      // The fifth row repeats the second; the message names both rows.
      for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "b.txt"}) {
        const int row = host.AppendRow(patchmaker::kList, name);
        host.SetItemText(patchmaker::kList, row, 1, content);
      }
      host.Click(patchmaker::kGenerateButton);
      EXPECT_TRUE(host.IsEnabled(patchmaker::kGenerateButton));
    });
    EXPECT_EQ(host.messages(), (Messages{{"生成失败", "第 5 行-文件名与第 2 行重复"}}));
    // A duplicate is caught before anything is written, so the target is never created.
    EXPECT_FALSE(std::filesystem::exists(host::NativePath(target)));
  }
  // An archive that older tools left holding a name twice, then a patch of
  // that name and one more: every entry takes its line, and nothing is added.
  fixtures::WriteFile(Archive(), fixtures::BuildArchive({{"a.txt", patchmaker::DeflateRawStream("old a"), 5},
                                                        {"a.txt", patchmaker::DeflateRawStream("old a"), 5},
                                                        {"b.txt", patchmaker::DeflateRawStream("old b"), 5}}));
  // The patch names a.txt and b.txt, both already in the archive, so the install replaces entries
  // and adds none.
  const GbkText patch = File("ab.patch2", fixtures::MakePatch({{"a.txt", patchmaker::DeflateRawStream("new a"), 5},
                                                              {"b.txt", patchmaker::DeflateRawStream("new b"), 5}}));
  ScriptedHost host(program_.path());
  host.AnswerQuestion(true);
  Run(host, [&] {
    host.SetCurrentPage(patchmaker::kTab, 1);
    host.Drop(patch);
  });
  EXPECT_EQ(host.messages(), (Messages{{"提示", patch + "\r\n安装成功"}}));
  const fixtures::ParsedArchive after = fixtures::ParseArchive(Read(Archive()));
  // Still three entries: both a.txt entries took the new stream and none was appended.
  ASSERT_EQ(after.count, 3);
  EXPECT_EQ(fixtures::StreamOf(after, after.entries[0]), patchmaker::DeflateRawStream("new a"));
  EXPECT_EQ(fixtures::StreamOf(after, after.entries[1]), patchmaker::DeflateRawStream("new a"));
  EXPECT_EQ(fixtures::StreamOf(after, after.entries[2]), patchmaker::DeflateRawStream("new b"));
}

TEST_F(Commands, CancelledSaveDialogAndUnwritableTarget) {
  ScriptedHost host(program_.path());
  const GbkText good = File("good.bin", "content");
  // First answer cancels the save dialog; the second names a file in a folder that does not exist.
  host.AnswerFileDialog(std::nullopt);
  host.AnswerFileDialog(program_.File("no such folder\\x.patch2"));
  Run(host, [&] {
    host.AppendRow(patchmaker::kList, "a");
    host.SetItemText(patchmaker::kList, 0, 1, good);
    host.Click(patchmaker::kGenerateButton);
    // A cancelled save dialog shows nothing and re-enables the button.
    EXPECT_TRUE(host.messages().empty()) << "a cancel writes and shows nothing";
    EXPECT_TRUE(host.IsEnabled(patchmaker::kGenerateButton));
    host.Click(patchmaker::kGenerateButton);
  });
  // The missing folder gives the write-failure message and nothing else.
  EXPECT_EQ(host.messages(), (Messages{{"补丁生成", "补丁文件写入失败"}}));
}

// ---- Loading and converting ---------------------------------------------------

TEST_F(Commands, LoadThenAppendNumbering) {
  ScriptedHost host(program_.path());
  const GbkText three = File("three.patch2", fixtures::MakePatch({{"x1", "s1", 1}, {"x2", "s2", 2}, {"x3", "s3", 3}}));
  const GbkText two = File("two.patch2", fixtures::MakePatch({{"y1", "t1", 1}, {"y2", "t2", 2}}));
  Run(host, [&] {
    // Clearing first makes the three entries 内部ID1 to 内部ID3.
    host.SetChecked(patchmaker::kClearCheck, true);
    host.Drop(three);
    host.SetChecked(patchmaker::kClearCheck, false);
    host.SelectRow(patchmaker::kList, 0);
    // The queued menu answer picks the delete item when the right click opens the menu on the
    // selected row.
    host.AnswerMenu(GbkText(patchmaker::kDeleteItem));
    host.Fire(patchmaker::kList, host::Event::RightClicked);  // delete row 1: numbers stay
    host.Drop(two);
    std::vector<GbkText> ids;
    for (int i = 0; i < host.RowCount(patchmaker::kList); ++i) ids.push_back(host.ItemText(patchmaker::kList, i, 1));
    // Deleting a row does not renumber the rest, and appended entries continue from the table's
    // size: 2, 3, then 4 and 5.
    EXPECT_EQ(ids, (std::vector<GbkText>{"内部ID2", "内部ID3", "内部ID4", "内部ID5"}));
    EXPECT_EQ(host.ItemText(patchmaker::kList, 2, 0), "y1");
    // A load restores the list's redraw once it has filled the rows.
    EXPECT_FALSE(host.RedrawSuspended(patchmaker::kList));
  });
}

TEST_F(Commands, DamagedPatchesAreNotLoaded) {
  ScriptedHost host(program_.path());
  const GbkText good = File("good.patch2", fixtures::MakePatch({{"x1", "s1", 1}}));
  // A version 0.2 header declaring 3 entries whose index holds only one line.
  const GbkText lying = File("lying.patch2", fixtures::MakeRawPatch(patchmaker::PatchVersion::kV02, 3, "ab",
                                                                     "x|0|2|2\r\n", 2));
  // A version 0.1 file named .patch2 fails to open instead of being taken as damaged.
  const GbkText old = File("old.patch2", fixtures::MakeRawPatch(patchmaker::PatchVersion::kV01, 1, "ab", "x|0|2|2\r\n", 2));
  Run(host, [&] {
    host.Drop(good);
    host.SetChecked(patchmaker::kClearCheck, true);
    host.Drop(lying);
    // The clear happens before the damaged file is read, so the list ends empty.
    EXPECT_EQ(host.RowCount(patchmaker::kList), 0) << "emptied before reading";
    host.SetChecked(patchmaker::kClearCheck, false);
    host.Drop(old);
    host.Drop(good);
    // The damaged load did not empty the table, so good's entry is appended as the table's second.
    EXPECT_EQ(host.ItemText(patchmaker::kList, 0, 1), "内部ID2") << "the table kept its entry";
  });
  EXPECT_EQ(host.messages(), (Messages{{"信息：", "补丁载入完成"},
                                       {"提示", "补丁文件已损坏，未载入"},
                                       {"提示", "打开补丁失败"},
                                       {"信息：", "补丁载入完成"}}));
}

TEST_F(Commands, AStreamThatCannotBeReadLoadsNothing) {
  const GbkText good = File("good.patch2", fixtures::MakePatch({{"x1", "s1", 1}}));
  const GbkText three =
      File("three.patch2", fixtures::MakePatch({{"y1", "t1", 1}, {"y2", "t2", 2}, {"y3", "t3", 3}}));
  // Reads of a load: banner, counts, index, then one per stream.
  for (int k = 4; k <= 6; ++k) {
    SCOPED_TRACE(k);
    ScriptedHost host(program_.path());
    // FaultyFiles counts and fails reads on top of the platform files.
    host::FaultyFiles files(host::PlatformFiles());
    host.SetFiles(&files);
    std::size_t table = 0;
    Run(host, [&] {
      host.Drop(good);
      table = patchmaker::LoadedEntries().size();
      // Arms a short read k reads from now, counting from just before the drop.
      files.ShortRead(files.reads() + k);
      host.Drop(three);
      EXPECT_EQ(host.RowCount(patchmaker::kList), 1) << "the list as it was";
      // A failed stream read leaves both the list and the table as the first load left them.
      EXPECT_EQ(patchmaker::LoadedEntries().size(), table) << "the table as it was";
    });
    EXPECT_EQ(host.messages(), (Messages{{"信息：", "补丁载入完成"}, {"提示", "补丁文件已损坏，未载入"}}));
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
}

TEST_F(Commands, ConvertAnOldPatch) {
  WriteConfig(game_);
  ScriptedHost host(program_.path());
  // Two streams back to back. Each index line reads name|offset|size|uncompressed, so new.txt
  // starts at c1 and is block.size()-c1 bytes long.
  const ByteString block = patchmaker::DeflateRawStream("new a") + patchmaker::DeflateRawStream("brand new");
  const auto c1 = patchmaker::DeflateRawStream("new a").size();
  const GbkText index = "a.txt|0|" + std::to_string(c1) + "|5\r\nnew.txt|" + std::to_string(c1) + "|" +
                        std::to_string(block.size() - c1) + "|9\r\n";
  const GbkText old = File("a.patch", fixtures::MakeRawPatch(patchmaker::PatchVersion::kV01, 2, block, index,
                                                               static_cast<std::int32_t>(block.size())));
  // Declares 50 bytes of data over a 2-byte block, so the conversion finds it damaged and writes
  // no .patch2.
  const GbkText truncated = File("t.patch", fixtures::MakeRawPatch(patchmaker::PatchVersion::kV01, 1, "ab", "x|0|2|2\r\n", 50));
  // A current patch named as an old one: not an old patch, so nothing to say.
  const GbkText current = File("c.patch", fixtures::MakePatch({{"a.txt", patchmaker::DeflateRawStream("c"), 1}}));
  host.AnswerQuestion(true);
  host.AnswerQuestion(true);
  host.AnswerQuestion(true);
  Run(host, [&] {
    // A drop on the generate page converts .patch files after asking; conversions that succeed say
    // nothing.
    host.Drop(old + "\r\n" + truncated + "\r\n" + current + "\r\n");
    EXPECT_EQ(host.RowCount(patchmaker::kList), 0) << "conversion adds no row";
    host.SetCurrentPage(patchmaker::kTab, 1);
    host.AnswerQuestion(true);
    // The converted file, named old + "2", is installed from the install page.
    host.Drop(old + "2");
  });
  EXPECT_EQ(host.messages(), (Messages{{"提示", "旧补丁已损坏，未转换"}, {"提示", old + "2\r\n安装成功"}}));
  EXPECT_FALSE(std::filesystem::exists(host::NativePath(truncated + "2")));
  EXPECT_FALSE(std::filesystem::exists(host::NativePath(current + "2")));
  EXPECT_EQ(Entry("a.txt"), "new a");
  EXPECT_EQ(Entry("new.txt"), "brand new");
  // The same entries generated give the same file.
  EXPECT_EQ(Read(old + "2"), fixtures::MakePatch({{"a.txt", patchmaker::DeflateRawStream("new a"), 5},
                                                  {"new.txt", patchmaker::DeflateRawStream("brand new"), 9}}));
}

// ---- List editing and drops ----------------------------------------------------

TEST_F(Commands, DroppedFilesBecomeRows) {
  struct Case {
    const char* what;
    GbkText save_directory;
    GbkText dropped;
    std::vector<std::pair<GbkText, GbkText>> rows;
  };
  const Case cases[] = {
      {"name from the save directory", "D:\\unpacked", "D:\\unpacked\\Data\\UI\\a.png",
       {{"..\\data\\ui\\a.png", "D:\\unpacked\\Data\\UI\\a.png"}}},
      {"trailing backslash", "D:\\unpacked\\", "D:\\unpacked\\Data\\b.PNG", {{"..data\\b.png", "D:\\unpacked\\Data\\b.PNG"}}},
      {"path outside, by length only", "D:\\unpacked", "E:\\Other\\Deep\\X.BIN", {{"..ep\\x.bin", "E:\\Other\\Deep\\X.BIN"}}},
      {"not longer than the save directory", "D:\\unpacked", "D:\\a", {{"..", "D:\\a"}}},
      {"no save directory", "", "D:\\a.png", {{patchmaker::kPlaceholderName, "D:\\a.png"}}},
      {"three pieces, upper-case extension is a file", "", "a.PATCH2\r\nb\r\nc.txt\r\n",
       {{patchmaker::kPlaceholderName, "a.PATCH2"}, {patchmaker::kPlaceholderName, "b"}, {patchmaker::kPlaceholderName, "c.txt"}}},
      {"GBK characters stay whole", "D:\\u", "D:\\u\\誠ABC", {{"..\\誠abc", "D:\\u\\誠ABC"}}},
  };
  // Cases include an 11-character cut of "E:\Other\Deep\X.BIN" leaving "..ep\x.bin", a path no
  // longer than the directory leaving "..", and no save directory leaving the placeholder name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Writes Config.ini by hand, replacing it each case, with the save directory key the drop
    // reads.
    std::ofstream(host::NativePath(program_.File("Config.ini")), std::ios::binary | std::ios::trunc)
        << "[目录]\r\n保存目录=" << c.save_directory << "\r\n";
    ScriptedHost host(program_.path());
    Run(host, [&] {
      host.Drop(c.dropped);
      ASSERT_EQ(host.RowCount(patchmaker::kList), static_cast<int>(c.rows.size()));
      for (std::size_t i = 0; i < c.rows.size(); ++i) {
        // Hex comparison so that a GBK character split by the cut or by lower-casing shows byte by
        // byte; only ASCII letters change case.
        EXPECT_EQ(testing_support::ToHex(host.ItemText(patchmaker::kList, static_cast<int>(i), 0)),
                  testing_support::ToHex(c.rows[i].first));
        EXPECT_EQ(host.ItemText(patchmaker::kList, static_cast<int>(i), 1), c.rows[i].second);
      }
    });
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
}

TEST_F(Commands, EditAndDeleteRows) {
  ScriptedHost host(program_.path());
  Run(host, [&] {
    host.AppendRow(patchmaker::kList, "first");
    host.AppendRow(patchmaker::kList, "second");
    // With no row selected, neither a double click nor a right click shows anything.
    host.Fire(patchmaker::kList, host::Event::DoubleClicked);  // nothing selected: no box
    host.Fire(patchmaker::kList, host::Event::RightClicked);   // nothing selected: no menu
    host.SelectRow(patchmaker::kList, 1);
    // Spaces in the answer are kept; the name is not trimmed.
    host.AnswerInputBox(GbkText(" edited "));
    host.Fire(patchmaker::kList, host::Event::DoubleClicked);
    EXPECT_EQ(host.ItemText(patchmaker::kList, 1, 0), " edited ");
    // A cancelled box and an empty answer both leave the name as it was.
    host.AnswerInputBox(std::nullopt);
    host.Fire(patchmaker::kList, host::Event::DoubleClicked);
    host.AnswerInputBox(GbkText());
    host.Fire(patchmaker::kList, host::Event::DoubleClicked);
    EXPECT_EQ(host.ItemText(patchmaker::kList, 1, 0), " edited ");
    host.SelectRow(patchmaker::kList, 0);
    host.AnswerMenu(GbkText(patchmaker::kDeleteItem));
    host.Fire(patchmaker::kList, host::Event::RightClicked);
    EXPECT_EQ(host.RowCount(patchmaker::kList), 1);
    EXPECT_EQ(host.ItemText(patchmaker::kList, 0, 0), " edited ");
  });
  const auto shown = host.shown();
  // Three input boxes and one menu; the first box opened with the row's current name as its text.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].text, "请输入欲替换的文件名");
  EXPECT_EQ(shown[0].request.file_name, "second") << "initial text";
  EXPECT_EQ(shown[3].kind, ScriptedHost::Shown::Menu);
}

TEST_F(Commands, ChooseButtonSetsAndCancelEmptiesTheFolder) {
  ScriptedHost host(program_.path());
  host.AnswerFolderPicker(game_);
  // An empty answer to the second pick is a cancel.
  host.AnswerFolderPicker("");
  Run(host, [&] {
    host.Click(patchmaker::kChooseButton);
    EXPECT_EQ(host.GetText(patchmaker::kFolderEdit), game_);
    host.Click(patchmaker::kChooseButton);
    EXPECT_EQ(host.GetText(patchmaker::kFolderEdit), "");
    // A cancel empties the edit box and the directory in memory but leaves Config.ini alone.
    EXPECT_EQ(patchmaker::InstallDirectory(), "");
  });
  EXPECT_EQ(host::ReadProfileFile(program_.File("Config.ini"), "目录", "安装目录"), game_) << "Config.ini keeps it";
}

// ---- File type and command line -------------------------------------------

TEST(CommandLine, JoinCommandLine) {
  // The program's own path; rows that do not name it run from elsewhere.
  const GbkText spaced = "C:\\Program Files\\Qelmar 工具\\patchmaker.exe";
  struct Case {
    GbkText line;
    GbkText joined;
    // By default the program's own path appears in no line, so the first token ends at the first
    // blank or closing quote.
    GbkText program = "D:\\elsewhere\\pm.exe";
  };
  // An unquoted "C:\Program Files\patchmaker.exe" ends at its blank, leaving
  // "Files\patchmaker.exe". Empty quotes give an empty argument, so "a  b" keeps two spaces, while
  // runs of blanks and tabs collapse to one.
  const Case cases[] = {
      {"C:\\p\\patchmaker.exe", ""},
      {"patchmaker.exe C:\\my games\\x.patch2", "C:\\my games\\x.patch2"},
      {"patchmaker.exe \"C:\\my games\\x.patch2\"", "C:\\my games\\x.patch2"},
      {"\"C:\\Program Files\\patchmaker.exe\" x.patch2", "x.patch2"},
      {"\"C:\\Program Files\\patchmaker.exe\"", ""},
      {"C:\\Program Files\\patchmaker.exe", "Files\\patchmaker.exe"},
      {"pm.exe a \"\" b", "a  b"},
      {"pm.exe a\t\tb   c", "a b c"},
      {"pm.exe D:\\誠\\東.patch2", "D:\\誠\\東.patch2"},
      {"pm.exe \"D:\\誠\"x", "D:\\誠 x"},
      {"pm.exe \"unclosed arg", "unclosed arg"},
      // A lead byte takes a double quote after it, quoted or plain.
      {"pm.exe \"a\x81\"b\" c", "a\x81\"b c"},
      {"pm.exe x\x81\"y", "x\x81\"y"},
      // The association's command: the program's own path, unquoted, blanks and all.
      {spaced + " C:\\my games\\x.patch2", "C:\\my games\\x.patch2", spaced},
      {"c:\\PROGRAM files\\qelmar 工具\\PatchMaker.EXE x.patch2", "x.patch2", spaced},
      {spaced, "", spaced},
      {"\"" + spaced + "\" x.patch2", "x.patch2", spaced},
      {spaced + "x y", "Files\\Qelmar 工具\\patchmaker.exex y", spaced},
      // Only ASCII letters match in either case: 0x81 0x41 is not 0x81 0x61.
      {"C:\\Q \x81\x61\\pm.exe x", "\x81\x61\\pm.exe x", "C:\\Q \x81\x41\\pm.exe"},
  };
  // A quote directly after a lead byte such as 0x81 is that character's trail byte and neither
  // opens nor closes quoting.
  for (const Case& c : cases)
    EXPECT_EQ(testing_support::ToHex(patchmaker::JoinCommandLine(c.line, c.program)), testing_support::ToHex(c.joined))
        << c.line;
}

TEST(CommandLine, FileTypeValuesInOrderStoppingAtTheFirstFailure) {
  fixtures::TempDir dir;
  {
    // The host is rooted in a bare temporary folder; only the registry writes are looked at.
    ScriptedHost host(dir.path(), "patchmaker.exe");
    EXPECT_TRUE(patchmaker::RegisterPatchFileType("C:\\pm\\patchmaker.exe", "patch2", "C:\\pm\\patchmaker.exe"));
    using Writes = std::vector<std::pair<GbkText, GbkText>>;
    // Four values in a fixed order: extension to type, type's name, icon, open command.
    EXPECT_EQ(host.classes_writes(), (Writes{{".patch2", "patch2file"},
                                             {"patch2file", "patch2"},
                                             {"patch2file\\DefaultIcon", "C:\\pm\\patchmaker.exe,0"},
                                             {"patch2file\\shell\\open\\command", "C:\\pm\\patchmaker.exe %1"}}));
  }
  ScriptedHost host(dir.path(), "patchmaker.exe");
  // Failing the second value's write stops the sequence there.
  host.FailClassesWrite("patch2file");
  EXPECT_FALSE(patchmaker::RegisterPatchFileType("x", "patch2", "x"));
  // Only the first value, written before the failure, was stored through the classes root.
  EXPECT_EQ(host.classes_writes().size(), 1u);
  EXPECT_EQ(host.user_classes_writes(), (std::vector<std::pair<GbkText, GbkText>>{{".patch2", "patch2file"}}))
      << "the user's classes in the same order, stopping at the same failure";
  EXPECT_EQ(host.file_type_notifications(), 1) << "the values stored before the failure are new to the shell";
}

// On a player's Windows, HKEY_CLASSES_ROOT writes a key that the user's classes
// lack into the machine's classes, which refuse a program that is not elevated.
TEST(CommandLine, FileTypeFallsBackToTheUsersOwnClasses) {
  using Writes = std::vector<std::pair<GbkText, GbkText>>;
  using Keys = std::map<GbkText, GbkText>;
  // The four values for a program path: extension, type name, icon at index 0, and the command
  // with %1.
  const auto type_of = [](const GbkText& program) {
    return Writes{{".patch2", "patch2file"},
                  {"patch2file", "patch2"},
                  {"patch2file\\DefaultIcon", program + ",0"},
                  {"patch2file\\shell\\open\\command", program + " %1"}};
  };
  const GbkText program = "C:\\Program Files\\Qelmar 工具\\patchmaker.exe";
  const Writes type = type_of(program);
  const Writes moved = type_of("D:\\old\\patchmaker.exe");
  struct Case {
    const char* what;
    bool elevated;
    Writes users_before;   // what the user's classes hold before the start
    Writes through_root;   // stored through HKEY_CLASSES_ROOT
    Writes straight_to_user;  // written under HKEY_CURRENT_USER\Software\Classes
  };
  // In the third case the classes root writes .patch2 into the user's existing key, then is
  // refused on the type key, which lives only in the machine's classes; all four are then
  // rewritten straight to the user's classes.
  const Case cases[] = {
      {"elevated (or Wine): HKEY_CLASSES_ROOT takes all four", true, {}, type, {}},
      {"not elevated: the first is refused, the user's classes get all four", false, {}, {}, type},
      {"not elevated, the user's classes hold another program's .patch2: the first lands there, the second is "
       "refused, and a type that stopped half way opens nothing",
       false, {{".patch2", "Other.patch2"}}, {type[0]}, type},
      {"not elevated, after a start that fell back (from another folder): HKEY_CLASSES_ROOT writes the user's keys",
       false, moved, type, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::TempDir dir;
    ScriptedHost host(dir.path(), "patchmaker.exe");
    // Not elevated: the machine's classes refuse writes, as without administrator rights.
    if (!c.elevated) host.RefuseMachineClasses();
    // Prepares the user's classes as an earlier start or another program left them.
    for (const auto& [key, value] : c.users_before) host.SetUserClassesDefault(key, value);
    EXPECT_TRUE(patchmaker::RegisterPatchFileType(program, "patch2", program));
    EXPECT_EQ(host.classes_writes(), c.through_root);
    EXPECT_EQ(host.user_classes_writes(), c.straight_to_user);
    // After an unelevated start the user's classes hold all four values, since the shell reads
    // those before the machine's.
    EXPECT_EQ(host.user_classes(), c.elevated ? Keys() : Keys(type.begin(), type.end()))
        << "the user's classes, which the shell reads first";
  }
}

// Silently, with or without the rights to write HKEY_CLASSES_ROOT.
TEST_F(Commands, EveryStartRegistersTheFileType) {
  // The type is registered silently on start-up, whether or not the machine's classes accept
  // writes.
  for (const bool elevated : {true, false}) {
    SCOPED_TRACE(elevated ? "elevated" : "not elevated");
    ScriptedHost host(program_.path(), "patchmaker.exe");
    if (!elevated) host.RefuseMachineClasses();
    bool ran = false;
    EXPECT_EQ(Run(host, [&] { ran = true; }), 0);
    EXPECT_TRUE(ran) << "the program starts";
    EXPECT_TRUE(host.shown().empty()) << "nothing shown";
    const GbkText program = program_.path() + "\\patchmaker.exe";
    const std::vector<std::pair<GbkText, GbkText>> type = {{".patch2", "patch2file"},
                                                           {"patch2file", "patch2"},
                                                           {"patch2file\\DefaultIcon", program + ",0"},
                                                           {"patch2file\\shell\\open\\command", program + " %1"}};
    // Elevated starts write through the classes root only; unelevated ones fall back to the user's
    // classes only.
    EXPECT_EQ(elevated ? host.classes_writes() : host.user_classes_writes(), type);
    EXPECT_TRUE((elevated ? host.user_classes_writes() : host.classes_writes()).empty());
  }
}

// The type is written at every start; the shell, which caches file types, is
// told once after a start whose writes changed a value, and never otherwise.
// Each start finds the classes the one before it left.
TEST_F(Commands, TheShellIsToldWhenAStartChangedTheFileType) {
  // A second program folder, so a start from there changes the icon and command values.
  const GbkText moved = program_.path() + "\\moved";
  std::filesystem::create_directories(std::filesystem::path(host::NativePath(moved)));
  struct Start {
    const char* what;
    GbkText folder;
    bool elevated;
    bool extension_taken;  // another program's type put into .patch2 before the start
    bool falls_back;       // written straight into the user's classes
    int told;
  };
  const Start starts[] = {
      {"first start, nothing registered", program_.path(), true, false, false, 1},
      {"again from the same folder", program_.path(), true, false, false, 0},
      {"another program took .patch2 over: only the first value changes", program_.path(), true, true, false, 1},
      {"from another folder: the icon and the command change", moved, true, false, false, 1},
      {"not elevated: the machine's classes refuse, the user's get the type", program_.path(), false, false, true,
       1},
      {"not elevated again: written through HKEY_CLASSES_ROOT into the user's keys", program_.path(), false, false,
       false, 0},
  };
  // The two registries carry over from one start to the next, so each start finds what the start
  // before it left.
  std::map<GbkText, GbkText> machine, user;
  for (const Start& s : starts) {
    SCOPED_TRACE(s.what);
    ScriptedHost host(s.folder, "patchmaker.exe");
    if (!s.elevated) host.RefuseMachineClasses();
    // Another program's type name placed in .patch2 before this start.
    if (s.extension_taken) machine[".patch2"] = "Other.patch2";
    for (const auto& [key, value] : machine) host.SetMachineClassesDefault(key, value);
    for (const auto& [key, value] : user) host.SetUserClassesDefault(key, value);
    EXPECT_EQ(Run(host, [] {}), 0);
    const GbkText program = s.folder + "\\patchmaker.exe";
    const std::vector<std::pair<GbkText, GbkText>> type = {{".patch2", "patch2file"},
                                                           {"patch2file", "patch2"},
                                                           {"patch2file\\DefaultIcon", program + ",0"},
                                                           {"patch2file\\shell\\open\\command", program + " %1"}};
    EXPECT_EQ(s.falls_back ? host.user_classes_writes() : host.classes_writes(), type) << "written as ever";
    // The shell is told once when a write changed a stored value and not at all otherwise; the
    // second start writes identical values and tells nothing.
    EXPECT_EQ(host.file_type_notifications(), s.told);
    machine = host.machine_classes();
    user = host.user_classes();
  }
}

TEST(FileExtension, Cases) {
  // Returns what follows the last dot. A path without a dot comes back whole, a trailing dot gives
  // "", and case is kept.
  EXPECT_EQ(patchmaker::GetFileExtension("a.b.patch2"), "patch2");
  EXPECT_EQ(patchmaker::GetFileExtension("C:\\dir\\noext"), "C:\\dir\\noext");
  EXPECT_EQ(patchmaker::GetFileExtension("trailing."), "");
  EXPECT_EQ(patchmaker::GetFileExtension("x.PATCH2"), "PATCH2");
}

TEST(Deflate, EmptyInputGivesEmptyOutput) {
  // An empty input gives an empty stream, which is why an empty file's row adds no bytes to a
  // patch.
  EXPECT_TRUE(patchmaker::DeflateRawStream("").empty());
  const ByteString s = patchmaker::DeflateRawStream("hello hello hello");
  // 17 is the length of "hello hello hello", the uncompressed size inflation expects.
  EXPECT_EQ(patchmaker::InflateRawStream(s, 17), "hello hello hello");
}

// ---- Installs: the button, turns on the archive, memory, the loading window ----

TEST_F(Commands, TheInstallClickDisablesItsButtonUntilTheWorkerEnds) {
  WriteConfig(game_);
  ScriptedHost host(program_.path());
  host.SetWorkerMode(ScriptedHost::WorkerMode::Deferred);
  host.AnswerFileDialog(Patch());
  Run(host, [&] {
    host.Click(patchmaker::kInstallButton);
    // The click disables the button before its deferred worker has run.
    EXPECT_FALSE(host.IsEnabled(patchmaker::kInstallButton)) << "disabled before the worker runs";
    // A second click on the disabled button queues no second worker, as the count of one shows.
    host.Click(patchmaker::kInstallButton);  // a fast second click
    EXPECT_EQ(host.RunDeferredWorkers(), 1u) << "one worker only";
    EXPECT_TRUE(host.IsEnabled(patchmaker::kInstallButton));
    // The running-worker count returns to zero once the worker ends.
    EXPECT_EQ(patchmaker::RunningWorkers().load(), 0);
  });
  EXPECT_EQ(host.messages(), (Messages{{"提示", "安装成功"}}));
  EXPECT_EQ(host.unexpected_dialogs(), 0);
}

TEST_F(Commands, ADropInstallAfterAFailedCommandLineEndsTheProgramOnlyWhenNoWorkerRuns) {
  // One pass with no worker, one with a generation waiting in the queue.
  for (const bool generating : {false, true}) {
    SCOPED_TRACE(generating ? "a generation runs" : "no worker");
    WriteConfig(game_);
    ScriptedHost host(program_.path());
    host.SetWorkerMode(ScriptedHost::WorkerMode::Deferred);
    const GbkText bad = File("bad.patch2", "no patch at all");
    const GbkText patch = Patch();
    const GbkText out = program_.File("gen.patch2");
    // The command-line install of a non-patch fails, so the loop runs with the loading window
    // open.
    host.SetCommandLine("C:\\tools\\patchmaker.exe " + bad);
    bool ran_on = false;
    const int code = Run(host, [&] {
      if (generating) {
        const int row = host.AppendRow(patchmaker::kList, "g.txt");
        host.SetItemText(patchmaker::kList, row, 1, File("g.bin", "generated"));
        host.AnswerFileDialog(out);
        host.Click(patchmaker::kGenerateButton);  // its worker waits
      }
      host.AnswerQuestion(true);
      // Without a worker, a successful drop install ends the program here, and the steps below
      // never run.
      host.Drop(patch);
      ran_on = true;
      // With a worker queued, the program goes on: the loading window closes and the main window
      // stays.
      EXPECT_FALSE(host.IsLoaded(patchmaker::kLoadingWindow)) << "the loading window is closed";
      EXPECT_TRUE(host.IsLoaded(patchmaker::kMainWindow));
      EXPECT_EQ(host.RunDeferredWorkers(), 1u);
      EXPECT_TRUE(host.UserCloses(patchmaker::kMainWindow));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ran_on, generating) << "the program ended at the drop only when no worker ran";
    EXPECT_EQ(Entry("a.txt"), "new a");
    const Messages m = host.messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0], std::make_pair(GbkText("提示"), GbkText("打开补丁失败")));
    EXPECT_EQ(m[1], std::make_pair(GbkText("提示"), patch + "\r\n安装成功"));
    if (generating) {
      EXPECT_EQ(m.back(), std::make_pair(GbkText("补丁生成"), GbkText("成功")));
      // The generated file starts with the 13-byte version banner, so the worker finished its
      // write.
      EXPECT_EQ(Read(out).compare(0, 13, "QelPATCH V0.2"), 0) << "the generation ran to its end";
    }
    // Rebuilds the fixture's state, binding and archive for the next pass.
    SetUp();
  }
}

TEST_F(Commands, TwoDroppedPatchesTheFirstFailing) {
  WriteConfig(game_);
  ScriptedHost host(program_.path());
  const GbkText bad = File("bad.patch2", "no patch at all");
  const GbkText good = Patch();
  host.AnswerQuestion(true);
  Run(host, [&] {
    host.SetCurrentPage(patchmaker::kTab, 1);
    // The failing first patch does not stop the second.
    host.Drop(bad + "\r\n" + good + "\r\n");
  });
  EXPECT_EQ(host.messages(), (Messages{{"提示", "打开补丁失败"}, {"提示", good + "\r\n安装成功"}}));
  EXPECT_EQ(Entry("a.txt"), "new a");
  EXPECT_EQ(Entry("new.txt"), "brand new");
}

// Another process installing into the same Data.vnt (patchmaker started again
// by the shell, or patchsetup).
class CommandsBesideAnotherProcess : public Commands {
 protected:
  void SetUp() override {
    Commands::SetUp();
    // Installs go through the scripted locks, which can stand in for another process holding the
    // archive.
    host::SetInstallLocks(&locks_);
  }
  void TearDown() override {
    // Removes the scripted locks before the base TearDown resets the binding, since locks_ is
    // destroyed with the fixture.
    host::SetInstallLocks(nullptr);
    Commands::TearDown();
  }
  // Shared with the tests; HoldElsewhere and WhenWaiting script the other process.
  host::ScriptedArchiveLocks locks_;
};

TEST_F(CommandsBesideAnotherProcess, ButtonAndDropAreRefused) {
  WriteConfig(game_);
  const ByteString before = Read(Archive());
  ScriptedHost host(program_.path());
  host.AnswerFileDialog(Patch());
  host.AnswerQuestion(true);
  // The other process holds the archive's turn, keyed by the file's identity.
  locks_.HoldElsewhere(fixtures::IdentityOf(Archive()));
  Run(host, [&] {
    host.Click(patchmaker::kInstallButton);
    // A refused button install re-enables its button.
    EXPECT_TRUE(host.IsEnabled(patchmaker::kInstallButton));
    host.SetCurrentPage(patchmaker::kTab, 1);
    host.Drop(Patch());
  });
  const GbkText busy = "正在安装补丁，请等待安装完成";
  EXPECT_EQ(host.messages(), (Messages{{"提示", busy}, {"提示", busy}}));
  // Both were refused at once rather than waiting: the lock counts two refusals.
  EXPECT_EQ(locks_.refusals(), 2);
  EXPECT_EQ(Read(Archive()), before);
}

TEST_F(CommandsBesideAnotherProcess, TheCommandLineWaitsItsTurn) {
  WriteConfig(game_);
  ScriptedHost host(program_.path());
  const GbkText patch = Patch();
  const GbkText theirs = File("theirs.patch2", fixtures::MakePatch({{"b.txt", patchmaker::DeflateRawStream("their b"), 7},
                                                                    {"new.txt", patchmaker::DeflateRawStream("theirs"), 6}}));
  host.SetCommandLine("C:\\tools\\patchmaker.exe " + patch);
  locks_.HoldElsewhere(fixtures::IdentityOf(Archive()));
  bool waited_with_the_loading_window = false;
  // Runs while the command line waits for the turn. It checks the loading window, installs the
  // other patch directly, then releases the turn so the wait ends.
  locks_.WhenWaiting([&](const host::FileIdentity& archive) {
    waited_with_the_loading_window = host.IsLoaded(patchmaker::kLoadingWindow) &&
                                     host.GetText(patchmaker::kLoadingLabel) == patch + "\r\n载入中：";
    // The other install uses its own framework, so its UI does not touch the scripted host.
    host::ScriptedFramework their_ui;
    patchmaker::InstallRequest other;
    other.patch_path = theirs;
    other.install_directory = game_;
    other.key_stream = patchmaker::DefaultPatchKeyStream();
    EXPECT_EQ(patchmaker::ApplyPatchToArchive(their_ui, host::PlatformFiles(), other).outcome,
              patchmaker::InstallOutcome::kInstalled);
    locks_.ReleaseElsewhere(archive);
  });
  EXPECT_EQ(Run(host, [] {}), 0);
  EXPECT_EQ(locks_.waits(), 1);
  EXPECT_TRUE(waited_with_the_loading_window);
  EXPECT_EQ(host.messages(), (Messages{{"提示", patch + "\r\n安装成功"}}));
  // Theirs replaces b.txt and adds new.txt; ours then replaces a.txt and new.txt. That leaves
  // three entries: a and new.txt ours, b theirs.
  EXPECT_EQ(Entry("a.txt"), "new a");
  EXPECT_EQ(Entry("b.txt"), "their b");
  EXPECT_EQ(Entry("new.txt"), "brand new") << "ours came second";
  EXPECT_EQ(fixtures::ParseArchive(Read(Archive())).count, 3) << "new.txt added by theirs, replaced by ours";
}

TEST_F(CommandsBesideAnotherProcess, OneGameFolderSpeltTwoWaysHasOneTurn) {
  // Config.ini spells the game folder otherwise than the other process,
  // which installs into the same file.
  WriteConfig(fixtures::OtherSpelling(game_));
  // The identity comes from the file itself, so both spellings map to one turn.
  const host::FileIdentity archive = fixtures::IdentityOf(Archive());
  const ByteString before = Read(Archive());
  const GbkText patch = Patch();
  locks_.HoldElsewhere(archive);
  {
    ScriptedHost host(program_.path());
    host.AnswerFileDialog(patch);
    host.AnswerQuestion(true);
    Run(host, [&] {
      host.Click(patchmaker::kInstallButton);
      host.SetCurrentPage(patchmaker::kTab, 1);
      host.Drop(patch);
    });
    const GbkText busy = "正在安装补丁，请等待安装完成";
    EXPECT_EQ(host.messages(), (Messages{{"提示", busy}, {"提示", busy}}));
    EXPECT_EQ(Read(Archive()), before);
  }
  // The command line waits for the very turn the other spelling holds.
  ScriptedHost host(program_.path());
  host.SetCommandLine("C:\\tools\\patchmaker.exe " + patch);
  bool same_turn = false;
  locks_.WhenWaiting([&](const host::FileIdentity& held) {
    // The command line waits on exactly the identity the other process holds.
    same_turn = held == archive;
    locks_.ReleaseElsewhere(held);
  });
  EXPECT_EQ(Run(host, [] {}), 0);
  EXPECT_TRUE(same_turn);
  EXPECT_EQ(Entry("a.txt"), "new a");
}

// On a player's Windows: a game folder the user may not write, a running game
// that holds Data.vnt, a game copied from a disc, and patches marked read-only.
class CommandsOnWindows : public CommandsBesideAnotherProcess {
 protected:
  // An old .patch replacing a.txt.
  GbkText OldPatch() {
    // One old-format entry; 12 is the length of "old-format a".
    const ByteString block = patchmaker::DeflateRawStream("old-format a");
    return File("o.patch", fixtures::MakeRawPatch(patchmaker::PatchVersion::kV01, 1, block,
                                                  "a.txt|0|" + std::to_string(block.size()) + "|12\r\n",
                                                  static_cast<std::int32_t>(block.size())));
  }
  // Refusals set on files_ apply only to hosts given files_ with SetFiles.
  host::RefusingFiles files_{host::PlatformFiles()};
};

TEST_F(CommandsOnWindows, ARefusedArchiveIsSaidByItsCause) {
  // Each refusal is said by its cause, the same from the command line, the
  // button and a drop; nothing is written, and a failed command line leaves
  // the program open. No install goes on without its turn, nor waits for ever
  // for one that cannot be made.
  namespace code = host::windows_code;
  // The text for cases where the archive or its turn cannot be had at all.
  const GbkText not_opened = "未能打开Data.vnt，请查看安装目录是否正确";
  WriteConfig(game_);
  const ByteString before = Read(Archive());
  const GbkText patch = Patch();
  const struct {
    const char* what;
    std::function<void(host::RefusingFiles&, host::ScriptedArchiveLocks&)> refuse;
    const char* message;
  } cases[] = {
      {"a game folder under Program Files, not elevated",
       [&](host::RefusingFiles& f, host::ScriptedArchiveLocks&) { f.DenyWriting(Archive()); },
       "没有写入Data.vnt的权限，请以管理员身份运行"},
      {"a game on a share that refuses writing",
       [&](host::RefusingFiles& f, host::ScriptedArchiveLocks&) {
         f.RefuseWriting(Archive(), code::kNetworkAccessDenied);
       },
       "没有写入Data.vnt的权限，请以管理员身份运行"},
      {"the game runs and holds Data.vnt",
       [&](host::RefusingFiles& f, host::ScriptedArchiveLocks&) { f.HoldForWriting(Archive()); },
       "Data.vnt正被其他程序使用，请关闭游戏后再安装"},
      {"a game copied from a disc keeps the read-only attribute",
       [&](host::RefusingFiles& f, host::ScriptedArchiveLocks&) {
         f.RefuseWriting(Archive(), code::kAccessDenied, code::kAttributeReadOnly | code::kAttributeNormal);
       },
       "Data.vnt是只读文件，请取消只读属性后再安装"},
      {"a write-protected medium",
       [&](host::RefusingFiles& f, host::ScriptedArchiveLocks&) { f.RefuseWriting(Archive(), code::kWriteProtect); },
       "Data.vnt所在的磁盘有写保护，请解除写保护后再安装"},
      {"a turn that cannot be made",
       [&](host::RefusingFiles&, host::ScriptedArchiveLocks& l) { l.Break(); }, not_opened.c_str()},
      {"an archive the file system gives no identity",
       [&](host::RefusingFiles& f, host::ScriptedArchiveLocks&) { f.HideIdentity(Archive()); }, not_opened.c_str()},
  };
  // Each case tries the command line, the button and a drop, so one message is expected for each.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host::RefusingFiles files(host::PlatformFiles());
    host::ScriptedArchiveLocks locks;
    // A lock object of this case's own, so Break affects only this case.
    host::SetInstallLocks(&locks);
    c.refuse(files, locks);
    ScriptedHost host(program_.path());
    host.SetFiles(&files);
    // The command line comes first; it fails, so the loop runs and the button and drop are tried
    // too.
    host.SetCommandLine("C:\\tools\\patchmaker.exe " + patch);
    host.AnswerFileDialog(patch);
    host.AnswerQuestion(true);
    bool loop_ran = false;
    Run(host, [&] {
      loop_ran = true;
      host.Click(patchmaker::kInstallButton);
      host.Drop(patch);
    });
    EXPECT_TRUE(loop_ran) << "a failed command line leaves the program open";
    EXPECT_EQ(host.messages(), (Messages{{"c错误", c.message}, {"c错误", c.message}, {"c错误", c.message}}));
    EXPECT_EQ(Read(Archive()), before);
    // Points the locks back at the fixture's before the local `locks` is destroyed at the end of
    // the iteration.
    host::SetInstallLocks(&locks_);
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
  // Once the game lets go, the install goes on.
  host::RefusingFiles files(host::PlatformFiles());
  // Held until Release, with no count.
  files.HoldForWriting(Archive());
  ScriptedHost host(program_.path());
  host.SetFiles(&files);
  host.AnswerQuestion(true);
  host.AnswerQuestion(true);
  Run(host, [&] {
    host.SetCurrentPage(patchmaker::kTab, 1);
    host.Drop(patch);
    // After the game lets go, the same drop installs, its second answer taken.
    files.Release(Archive());
    host.Drop(patch);
  });
  EXPECT_EQ(host.messages(), (Messages{{"c错误", "Data.vnt正被其他程序使用，请关闭游戏后再安装"},
                                       {"提示", patch + "\r\n安装成功"}}));
  EXPECT_EQ(Entry("a.txt"), "new a");
}

// A virus scanner, a backup or an indexer holds a file for a moment, without
// sharing writing: the install, the generation and the conversion wait it out
// and go on. One that holds on (a running game, a file kept open) is said as
// before, the old file left as it was.
TEST_F(CommandsOnWindows, BriefHoldersAreWaitedOut) {
  namespace code = host::windows_code;
  WriteConfig(game_);
  const GbkText patch = Patch();
  const GbkText old = OldPatch();
  const GbkText row = File("row.bin", "a new file");
  const GbkText generated = File("out.patch2", "the earlier patch");
  const GbkText converted = File("o.patch2", "the earlier conversion");
  const ByteString archive = Read(Archive());
  // Lists file names in the program folder, to catch a temporary file left beside a target.
  const auto files_beside = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(host::NativePath(program_.path())))
      names.insert(e.path().filename().string());
    return names;
  };
  const std::set<std::string> before = files_beside();
  const struct {
    const char* what;
    // `times` refusals happen before writing is allowed.
    int times;  // attempts refused; RefusingFiles::kUntilReleased: all of them
    std::uint32_t rename_refused_as;
  } cases[] = {
      {"held for three attempts, renames refused as sharing violations", 3, code::kSharingViolation},
      {"held for three attempts, renames refused as access denied", 3, code::kAccessDenied},
      {"held throughout", host::RefusingFiles::kUntilReleased, code::kSharingViolation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In the cases that let go, the command-line install succeeds and ends the program, so the
    // loop never runs.
    const bool lets_go = c.times != host::RefusingFiles::kUntilReleased;
    fixtures::WriteFile(Archive(), archive);
    fixtures::WriteFile(generated, "the earlier patch");
    fixtures::WriteFile(converted, "the earlier conversion");
    host::RefusingFiles files(host::PlatformFiles());
    files.HoldForWriting(Archive(), c.times);
    // The generation's and the conversion's existing targets refuse to be replaced, with the given
    // code, for the same count.
    files.RefuseWriting(generated, c.rename_refused_as, code::kAttributeNormal, c.times);
    files.RefuseWriting(converted, c.rename_refused_as, code::kAttributeNormal, c.times);
    ScriptedHost host(program_.path());
    host.SetFiles(&files);
    host.SetCommandLine("C:\\tools\\patchmaker.exe " + patch);
    host.AnswerFileDialog(generated);
    host.AnswerQuestion(true);  // convert
    const int exit_code = Run(host, [&] {
      const int r = host.AppendRow(patchmaker::kList, "a.txt");
      host.SetItemText(patchmaker::kList, r, 1, row);
      host.Click(patchmaker::kGenerateButton);
      host.Drop(old);
    });
    if (lets_go) {
      EXPECT_EQ(exit_code, 0) << "the command line installed";
      EXPECT_EQ(host.messages(), (Messages{{"提示", patch + "\r\n安装成功"}}));
      EXPECT_EQ(Entry("a.txt"), "new a");
      // The install tried again exactly until the holder let go.
      EXPECT_EQ(files.refused(Archive()), c.times);
    } else {
      // Held throughout, the install says the archive is in use, the generation says the write
      // failed, and the conversion says nothing.
      EXPECT_EQ(host.messages(), (Messages{{"c错误", "Data.vnt正被其他程序使用，请关闭游戏后再安装"},
                                           {"补丁生成", "补丁文件写入失败"}}));
      EXPECT_EQ(Read(Archive()), archive);
      EXPECT_EQ(Read(generated), "the earlier patch");
      EXPECT_EQ(Read(converted), "the earlier conversion");
      EXPECT_EQ(files_beside(), before) << "no new file left beside the targets";
      // The install retried before giving up.
      EXPECT_GT(files.refused(Archive()), 1) << "tried again";
    }
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
  // The generation and the conversion, once the holders let go.
  host::RefusingFiles files(host::PlatformFiles());
  // This time the loop runs, since there is no command line, so the generation and the conversion
  // both wait out their three refusals.
  files.RefuseWriting(generated, code::kSharingViolation, code::kAttributeNormal, 3);
  files.RefuseWriting(converted, code::kAccessDenied, code::kAttributeNormal, 3);
  ScriptedHost host(program_.path());
  host.SetFiles(&files);
  host.AnswerFileDialog(generated);
  host.AnswerQuestion(true);
  Run(host, [&] {
    const int r = host.AppendRow(patchmaker::kList, "a.txt");
    host.SetItemText(patchmaker::kList, r, 1, row);
    host.Click(patchmaker::kGenerateButton);
    host.Drop(old);
  });
  // The conversion succeeds silently; only the generation speaks.
  EXPECT_EQ(host.messages(), (Messages{{"补丁生成", "成功"}}));
  EXPECT_EQ(files.refused(generated), 3);
  EXPECT_EQ(files.refused(converted), 3);
  EXPECT_EQ(Read(generated).substr(0, 13), "QelPATCH V0.2");
  EXPECT_EQ(Read(converted).substr(0, 13), "QelPATCH V0.2");
  EXPECT_EQ(files_beside(), before);
}

TEST_F(CommandsOnWindows, ReadOnlyPatchesInstallLoadAndConvert) {
  WriteConfig(game_);
  const GbkText patch = Patch();
  const GbkText old = OldPatch();
  // Read-only patch files: loading, converting and installing only read them.
  files_.DenyWriting(patch);
  files_.DenyWriting(old);
  ScriptedHost host(program_.path());
  host.SetFiles(&files_);
  host.AnswerQuestion(true);  // convert
  host.AnswerQuestion(true);  // install
  Run(host, [&] {
    host.Drop(patch);
    // A drop on the generate page loads the patch's two entries.
    EXPECT_EQ(host.RowCount(patchmaker::kList), 2);
    host.Drop(old);
    host.SetCurrentPage(patchmaker::kTab, 1);
    host.Drop(patch);
  });
  EXPECT_EQ(host.messages(), (Messages{{"信息：", "补丁载入完成"}, {"提示", patch + "\r\n安装成功"}}));
  // The conversion writes old + "2" beside the read-only old file.
  EXPECT_TRUE(std::filesystem::exists(host::NativePath(old + "2"))) << "converted beside it";
  EXPECT_EQ(Entry("a.txt"), "new a");
}

TEST_F(Commands, AnInstallOutOfMemorySaysSoAndWritesNothing) {
  WriteConfig(game_);
  const ByteString before = Read(Archive());
  // A 4 MiB stream under a 1 MiB allocation limit cannot be held, so each install runs out of
  // memory.
  const GbkText big = File("big.patch2", fixtures::MakePatch({{"a.txt", ByteString(4 << 20, 'z'), 5}}));
  const GbkText bad = File("bad.patch2", "no patch at all");
  const std::pair<GbkText, GbkText> out_of_memory{"提示", "内存不足，补丁未安装"};
  for (const char* way : {"button", "drop", "command line"}) {
    SCOPED_TRACE(way);
    ScriptedHost host(program_.path());
    // Only the command-line way gets a command line; the others start with none.
    const GbkText command_line = way == std::string("command line") ? "C:\\pm.exe " + big : "";
    host.SetCommandLine(command_line);
    host.AnswerFileDialog(big);
    host.AnswerQuestion(true);
    bool ran_on = false;
    {
      testing_support::AllocationLimit limit(1 << 20);
      Run(host, [&] {
        ran_on = true;
        if (way == std::string("button")) host.Click(patchmaker::kInstallButton);
        if (way == std::string("drop")) {
          host.SetCurrentPage(patchmaker::kTab, 1);
          host.Drop(big);
        }
        // The button is enabled again after a failed install in every way.
        EXPECT_TRUE(host.IsEnabled(patchmaker::kInstallButton));
      });
      // Confirms the limit actually refused an allocation.
      EXPECT_GT(testing_support::AllocationLimit::Refused(), 0u);
    }
    // A failed command-line install leaves the loop to run, as with other failures.
    EXPECT_TRUE(ran_on) << "the program runs on";
    EXPECT_EQ(host.messages(), (Messages{out_of_memory}));
    EXPECT_EQ(Read(Archive()), before);
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
}

TEST_F(Commands, RunningOutOfMemoryAfterTheInstallNeverSaysItFailed) {
  WriteConfig(game_);
  // What may still find no memory once the patch is in: the bars' last
  // position (100, after a name was added) and the success message itself.
  const struct {
    const char* what;
    bool command_line;
    bool at_progress;
  } cases[] = {
      {"drop, the last progress", false, true},
      {"command line, the last progress", true, true},
      {"command line, the success message", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The archive is rewritten with a.txt only, so the patch adds new.txt and the last progress
    // comes after a name was added.
    fixtures::WriteFile(Archive(), fixtures::BuildArchive({{"a.txt", patchmaker::DeflateRawStream("old a"), 5}}));
    const GbkText patch = Patch();
    ScriptedHost host(program_.path());
    bool thrown = false;
    if (c.at_progress) {
      // Throws bad_alloc once, at position 100.
      host.OnProgress([&](const GbkText&, int position) {
        if (position == 100 && !thrown) {
          thrown = true;
          throw std::bad_alloc();
        }
      });
    } else {
      // Throws once, when the success message is shown.
      host.OnShown([&](const ScriptedHost::Shown& shown) {
        if (shown.kind == ScriptedHost::Shown::Message && shown.text == patch + "\r\n安装成功" && !thrown) {
          thrown = true;
          throw std::bad_alloc();
        }
      });
    }
    host.SetCommandLine(c.command_line ? "C:\\pm.exe " + patch : "");
    host.AnswerQuestion(true);
    bool loop_ran = false;
    const int exit_code = Run(host, [&] {
      loop_ran = true;
      host.SetCurrentPage(patchmaker::kTab, 1);
      host.Drop(patch);
    });
    EXPECT_TRUE(thrown);
    EXPECT_EQ(Entry("new.txt"), "brand new");
    // No message mentions running out of memory, and the last one is the success.
    for (const auto& [caption, text] : host.messages()) EXPECT_EQ(text.find("内存不足"), GbkText::npos) << text;
    EXPECT_NE(host.messages().back().second.find("安装成功"), GbkText::npos);
    if (c.command_line) {
      EXPECT_EQ(exit_code, 0);
      // Even with the throw, the command-line install ends the program with 0.
      EXPECT_FALSE(loop_ran) << "the program ends after the install";
    }
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
}

}  // namespace

namespace {

// ---- Memory, the generate button, names and the deflate stream ---------------

using testing_support::AllocationLimit;

// The files of a folder, to see that nothing was left in it.
std::set<GbkText> FilesIn(const GbkText& folder) {
  // The names in a folder, compared before and after to see nothing was left.
  std::set<GbkText> names;
  for (const auto& entry : std::filesystem::directory_iterator(host::NativePath(folder)))
    names.insert(entry.path().filename().string());
  return names;
}

// A stream fixture of `size` bytes that no two entries share.
ByteString Stream(char tag, std::size_t size) { return fixtures::StreamBytes(tag, size); }

// One stream's size, 24 KiB, under kLimit; four of them make a 96 KiB block above it.
constexpr std::size_t kBigStream = 24 * 1024;
// Larger than any one stream, smaller than the data blocks below.
constexpr std::size_t kLimit = 32 * 1024;

// Tests under AllocationLimit budgets, and of the generation budget.
class CommandsInLittleMemory : public Commands {
 protected:
  // Four streams of 24 KiB: a 96 KiB data block.
  std::vector<PatchEntry> BigEntries() const {
    std::vector<PatchEntry> entries;
    // The third field, 1, is the recorded uncompressed size; loading and regenerating never
    // inflate the streams.
    for (char tag : {'p', 'q', 'r', 's'}) entries.push_back({GbkText("big\\") + tag, Stream(tag, kBigStream), 1});
    return entries;
  }
  // Appends a row naming `name` with `replacement` as its file.
  void AddRow(ScriptedHost& host, const GbkText& name, const GbkText& replacement) {
    const int row = host.AppendRow(patchmaker::kList, name);
    host.SetItemText(patchmaker::kList, row, 1, replacement);
  }
  // The text of one column for every row.
  std::vector<GbkText> Column(ScriptedHost& host, int column) {
    std::vector<GbkText> texts;
    for (int i = 0; i < host.RowCount(patchmaker::kList); ++i) texts.push_back(host.ItemText(patchmaker::kList, i, column));
    return texts;
  }
};

TEST_F(CommandsInLittleMemory, LoadingReadsEachStreamAloneNeverTheDataBlock) {
  ScriptedHost host(program_.path());
  const ByteString bytes = fixtures::MakePatch(BigEntries());
  const GbkText big = File("big.patch2", bytes);
  const GbkText again = program_.File("again.patch2");
  host.AnswerFileDialog(again);
  Run(host, [&] {
    {
      // Each 24 KiB stream fits under 32 KiB, but the 96 KiB block would not.
      AllocationLimit limit(kLimit);
      host.Drop(big);
      EXPECT_EQ(AllocationLimit::Refused(), 0u);
    }
    EXPECT_EQ(Column(host, 1), (std::vector<GbkText>{"内部ID1", "内部ID2", "内部ID3", "内部ID4"}));
    host.Click(patchmaker::kGenerateButton);
  });
  EXPECT_EQ(host.messages(), (Messages{{"信息：", "补丁载入完成"}, {"补丁生成", "成功"}}));
  // Regenerating from the loaded entries reproduces the loaded file byte for byte.
  EXPECT_TRUE(Read(again) == bytes) << "every entry's stream was read whole into its entry";
}

TEST_F(CommandsInLittleMemory, ConversionReadsTheOldFileOnceAndHoldsItsBlockOnce) {
  ScriptedHost host(program_.path());
  ByteString block;
  GbkText index;
  for (const PatchEntry& e : BigEntries()) {
    // Old index lines: name, offset in the block, stream size, and uncompressed size 1.
    index += e.name + "|" + std::to_string(block.size()) + "|" + std::to_string(e.stream.size()) + "|1\r\n";
    block += e.stream;
  }
  const GbkText old = File("big.patch", fixtures::MakeRawPatch(patchmaker::PatchVersion::kV01, 4, block, index,
                                                               static_cast<std::int32_t>(block.size())));
  host.AnswerQuestion(true);
  Run(host, [&] {
    // Room for the block once plus a little, not for two copies of it.
    AllocationLimit limit(block.size() + 64);  // the block and what is small beside it
    host.Drop(old);
    EXPECT_EQ(AllocationLimit::Refused(), 0u);
  });
  // A successful conversion shows no message.
  EXPECT_TRUE(host.messages().empty());
  EXPECT_TRUE(Read(old + "2") == fixtures::MakePatch(BigEntries()));
}

TEST_F(CommandsInLittleMemory, RunningOutOfMemoryIsSaidAndLeavesEverythingAsItWas) {
  // Loads on the window thread: the table and the list keep matching.
  {
    ScriptedHost host(program_.path());
    const GbkText small = File("small.patch2", fixtures::MakePatch({{"x1", "s1", 1}, {"x2", "s2", 2}}));
    const GbkText big = File("big.patch2", fixtures::MakePatch(BigEntries()));
    const GbkText out = program_.File("out.patch2");
    host.AnswerFileDialog(out);
    Run(host, [&] {
      host.Drop(small);
      {
        // Half a stream: a small patch loads, and no big stream can be held.
        AllocationLimit limit(kBigStream / 2);
        // An appending load that runs out leaves the list and the table as they were.
        host.Drop(big);  // appended: rows and entries as before
        host.SetChecked(patchmaker::kClearCheck, true);
        host.Drop(small);  // loaded afresh: fits
        // A clearing load that runs out leaves both emptied.
        host.Drop(big);    // loaded afresh: the list and the table emptied
        host.SetChecked(patchmaker::kClearCheck, false);
      }
      EXPECT_EQ(host.RowCount(patchmaker::kList), 0);
      host.Drop(small);
      // Numbering restarts at 1, so the table was emptied with the list.
      EXPECT_EQ(Column(host, 1), (std::vector<GbkText>{"内部ID1", "内部ID2"})) << "the table was emptied with the list";
      host.Click(patchmaker::kGenerateButton);
    });
    const GbkText no_memory = "内存不足，补丁未载入";
    EXPECT_EQ(host.messages(), (Messages{{"信息：", "补丁载入完成"},
                                         {"提示", no_memory},
                                         {"信息：", "补丁载入完成"},
                                         {"提示", no_memory},
                                         {"信息：", "补丁载入完成"},
                                         {"补丁生成", "成功"}}));
    // The generation from the loaded entries equals small.patch2.
    EXPECT_EQ(Read(out), Read(small));
  }
  // A conversion on the window thread.
  {
    ScriptedHost host(program_.path());
    // 48 KiB of stream, twice the 24 KiB limit.
    const ByteString block = Stream('o', 2 * kBigStream);
    const GbkText old = File("old.patch", fixtures::MakeRawPatch(patchmaker::PatchVersion::kV01, 1, block,
                                                                 "o|0|" + std::to_string(block.size()) + "|1\r\n",
                                                                 static_cast<std::int32_t>(block.size())));
    const std::set<GbkText> before = FilesIn(program_.path());
    host.AnswerQuestion(true);
    Run(host, [&] {
      AllocationLimit limit(kBigStream);
      host.Drop(old);
    });
    EXPECT_EQ(host.messages(), (Messages{{"提示", "内存不足，旧补丁未转换"}}));
    // A conversion out of memory writes neither the .patch2 nor a temporary file.
    EXPECT_EQ(FilesIn(program_.path()), before) << "no .patch2 and no temporary file";
  }
  // Generations: the rows made on the worker itself, or on the compressor
  // threads beside it.
  const GbkText big_file = File("big.bin", Stream('f', 2 * kBigStream));
  const GbkText small_file = File("small.bin", "small");
  // 1 makes the rows on the worker itself; 0 spreads them over compressor threads.
  for (const int threads : {1, 0}) {
    SCOPED_TRACE(threads == 1 ? "one thread" : "one per core");
    ScriptedHost host(program_.path());
    const GbkText target = File("target.patch2", "an older patch");
    const std::set<GbkText> before = FilesIn(program_.path());
    host.AnswerFileDialog(target);
    // One answer for each of the two clicks.
    host.AnswerFileDialog(target);
    patchmaker::SetCompressionThreads(threads);
    Run(host, [&] {
      AddRow(host, "a", small_file);
      AddRow(host, "b", big_file);
      AddRow(host, "c", small_file);
      {
        AllocationLimit limit(kBigStream);
        // The 48 KiB row cannot be made under 24 KiB, so this click fails with the out-of-memory
        // message.
        host.Click(patchmaker::kGenerateButton);
      }
      EXPECT_TRUE(host.IsEnabled(patchmaker::kGenerateButton));
      // The failed generation leaves no worker counted and the button enabled.
      EXPECT_EQ(patchmaker::RunningWorkers().load(), 0);
      host.Click(patchmaker::kGenerateButton);  // and again with memory to spare
    });
    patchmaker::SetCompressionThreads(0);
    EXPECT_EQ(host.messages(), (Messages{{"生成失败", "内存不足，补丁未生成"}, {"补丁生成", "成功"}}));
    EXPECT_EQ(FilesIn(program_.path()), before) << "no temporary file";
    EXPECT_EQ(Read(target).at(112), '\x03') << "the second one wrote its three rows";
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
}

TEST_F(CommandsInLittleMemory, RowsWithinTheBudgetGiveTheSameFileAsOneThread) {
  // A budget smaller than most rows: each of those is made alone, the small
  // ones beside each other, and the file is the one of one thread.
  std::vector<std::pair<GbkText, GbkText>> rows;
  // Sizes from 0 to 64000 bytes, several above budgets under test.
  const std::size_t sizes[] = {9000, 100, 0, 30000, 700, 700, 20000, 1, 5000, 64000, 3};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const GbkText name = "f" + std::to_string(i);
    rows.push_back({name, File(name + ".bin", Stream(static_cast<char>('a' + i), sizes[i]))});
  }
  // Two loaded entries, one empty, join the eleven file rows.
  const GbkText loaded = File("l.patch2", fixtures::MakePatch({{"x1", Stream('x', 6000), 6000}, {"x2", "", 0}}));
  const auto generate = [&](int threads, std::size_t budget, const GbkText& out) {
    ScriptedHost host(program_.path());
    host.AnswerFileDialog(out);
    patchmaker::SetCompressionThreads(threads);
    // The budget in bytes for rows in flight; 0 is what each run resets to afterwards.
    patchmaker::SetGenerationBudget(budget);
    Run(host, [&] {
      host.Drop(loaded);
      for (const auto& [name, path] : rows) AddRow(host, name, path);
      host.Click(patchmaker::kGenerateButton);
    });
    patchmaker::SetCompressionThreads(0);
    patchmaker::SetGenerationBudget(0);
    EXPECT_EQ(host.messages().back(), (std::pair<GbkText, GbkText>{"补丁生成", "成功"}));
    // One position for each of the 11 file rows and the 2 loaded rows.
    EXPECT_EQ(host.positions(patchmaker::kGenerateProgress).size(), rows.size() + 2);
    host::ResetBindingForTests();
    fixtures::BindLibrary();
    return Read(out);
  };
  const ByteString one = generate(1, 0, program_.File("one.patch2"));
  // A budget of 1 forces every row to be made alone; 4096 and 40000 group the small ones; 0 uses
  // the default. Each must match the one-thread file.
  for (const std::size_t budget : {std::size_t{1}, std::size_t{4096}, std::size_t{40000}, std::size_t{0}}) {
    SCOPED_TRACE(budget);
    EXPECT_TRUE(generate(4, budget, program_.File("four.patch2")) == one);
  }
}

TEST_F(CommandsInLittleMemory, AGenerationThatCannotWriteStopsAtOnceAndWritesNothing) {
  constexpr int kRows = 6;
  std::vector<std::pair<GbkText, GbkText>> rows;
  for (int i = 0; i < kRows; ++i) {
    const GbkText name = "f" + std::to_string(i);
    rows.push_back({name, File(name + ".bin", Stream(static_cast<char>('a' + i), 3000))});
  }
  const GbkText target = program_.File("target.patch2");
  const std::set<GbkText> folder = FilesIn(program_.path());
  // One thread: the rows are read one after the other, so what was read
  // shows where the generation stopped.
  patchmaker::SetCompressionThreads(1);
  const auto generate = [&](host::FaultyFiles& files, const GbkText& out) {
    ScriptedHost host(program_.path());
    host.SetFiles(&files);
    host.AnswerFileDialog(out);
    Run(host, [&] {
      for (const auto& [name, path] : rows) AddRow(host, name, path);
      host.Click(patchmaker::kGenerateButton);
      EXPECT_TRUE(host.IsEnabled(patchmaker::kGenerateButton));
    });
    host::ResetBindingForTests();
    fixtures::BindLibrary();
    return host.messages();
  };
  const Messages failed = {{"补丁生成", "补丁文件写入失败"}};
  // A clean run writes each row's stream, then the index, then the header.
  host::FaultyFiles counting(host::PlatformFiles());
  ASSERT_EQ(generate(counting, target), (Messages{{"补丁生成", "成功"}}));
  // Six streams, the index and the header: eight writes.
  ASSERT_EQ(counting.writes(), kRows + 2);
  std::filesystem::remove(host::NativePath(target));
  // Fails each of the eight writes in turn. Failing write k reads min(k, 6) rows: k = 3 stops
  // after three rows, and k = 7, the index, after all six.
  for (int k = 1; k <= kRows + 2; ++k) {
    SCOPED_TRACE(k);
    fixtures::WriteFile(target, "an older patch");
    host::FaultyFiles files(host::PlatformFiles());
    files.FailWrite(k);
    EXPECT_EQ(generate(files, target), failed);
    EXPECT_EQ(Read(target), "an older patch");
    EXPECT_EQ(files.reads(), std::min(k, kRows)) << "no row is read after the failed one";
  }
  // The finished file's commit fails.
  fixtures::WriteFile(target, "an older patch");
  host::FaultyFiles committing(host::PlatformFiles());
  // The writes succeed but the finished file's commit fails, and the target keeps its old bytes.
  committing.FailFlush(1);
  EXPECT_EQ(generate(committing, target), failed);
  EXPECT_EQ(Read(target), "an older patch");
  // No new file can be made beside the target: no row is read at all.
  host::FaultyFiles nowhere(host::PlatformFiles());
  // A target in a missing folder fails before any row is read.
  EXPECT_EQ(generate(nowhere, program_.File("no such folder\\x.patch2")), failed);
  EXPECT_EQ(nowhere.reads(), 0);
  std::filesystem::remove(host::NativePath(target));
  EXPECT_EQ(FilesIn(program_.path()), folder) << "no new file is left behind";
  patchmaker::SetCompressionThreads(0);
}

TEST_F(CommandsInLittleMemory, AConversionThatCannotWriteKeepsTheEarlierPatch2) {
  const ByteString block = Stream('o', 3000);
  const GbkText old = File("o.patch", fixtures::MakeRawPatch(patchmaker::PatchVersion::kV01, 1, block,
                                                             "o|0|" + std::to_string(block.size()) + "|1\r\n",
                                                             static_cast<std::int32_t>(block.size())));
  const auto convert = [&](host::FaultyFiles& files) {
    ScriptedHost host(program_.path());
    host.SetFiles(&files);
    host.AnswerQuestion(true);
    Run(host, [&] { host.Drop(old); });
    host::ResetBindingForTests();
    fixtures::BindLibrary();
    return host.messages();
  };
  host::FaultyFiles first(host::PlatformFiles());
  ASSERT_EQ(convert(first), Messages{});
  const ByteString good = Read(old + "2");
  ASSERT_TRUE(good == fixtures::MakePatch({{"o", block, 1}}));
  const std::set<GbkText> folder = FilesIn(program_.path());
  // Each write of the second conversion fails in turn, until one that has
  // none to fail.
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    fixtures::WriteFile(old + "2", good);
    host::FaultyFiles files(host::PlatformFiles());
    files.FailWrite(k);
    EXPECT_EQ(convert(files), Messages{}) << "a conversion says nothing";
    EXPECT_TRUE(Read(old + "2") == good) << "the earlier .patch2 as it was";
    EXPECT_EQ(FilesIn(program_.path()), folder) << "no temporary file";
    // Fewer than k writes means there was no k-th write to fail: the loop has covered them all.
    if (files.writes() < k) {
      EXPECT_GT(k, 1) << "the conversion writes";
      break;
    }
  }
}

// What the rows of a generation hold of its budget, seen from the file layer.
// A row holds its cost (its file and the buffer its stream is made in) while
// it is made, then its stream until the stream is written. The row being
// written and the one after it may start beyond the budget; at each read, the
// other rows read and not yet written are counted against it: the row being
// read at its cost, the others at least at their streams.
// Two stream writes wait: the first row's, until no more rows are read, so
// that the rows in flight are all that the budget lets start; and the `later`
// row's, until a row two past it is read, which only the bytes given back by
// the rows written before can let start.
class FlightLog : public host::ForwardingFiles {
 public:
  // A row's file, its cost against the budget, and its deflated stream's size.
  struct RowFile {
    GbkText path;
    std::uint64_t cost;
    std::uint64_t stream;
  };

  // `later` names the row whose stream write waits for a row two past it to be read.
  FlightLog(std::vector<RowFile> rows, std::size_t later)
      : ForwardingFiles(host::PlatformFiles()), rows_(std::move(rows)), later_(later) {}

  // The most bytes counted against the budget at one read.
  std::uint64_t most_held() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return most_held_;
  }
  // Whether a row two past `later` was read before `later` was written.
  bool later_found_others() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return found_;
  }

  // Row files are wrapped so their reads are reported; other files pass through.
  std::unique_ptr<host::File> Open(const GbkText& path, host::OpenMode mode, host::OpenError* why) override {
    std::unique_ptr<host::File> file = inner().Open(path, mode, why);
    for (std::size_t i = 0; file && i < rows_.size(); ++i)
      if (rows_[i].path == path) return std::make_unique<Row>(std::move(file), this, i);
    return file;
  }
  // The generated file is wrapped so its stream writes are reported.
  std::unique_ptr<host::Replacement> StartReplacing(const GbkText& path) override {
    std::unique_ptr<host::Replacement> file = inner().StartReplacing(path);
    if (!file) return file;
    return std::make_unique<Output>(std::move(file), this);
  }

 private:
  // Records row `row` as in flight and updates found_ and most_held_, waking any Written that
  // waits.
  void Read(std::size_t row) {
    std::lock_guard<std::mutex> hold(mutex_);
    last_read_ = std::chrono::steady_clock::now();
    in_flight_.insert(row);
    // A row at least two past `later` read before `later`'s stream was written.
    if (row >= later_ + 2 && written_ <= later_) found_ = true;
    // The row being written and the one after it may exceed the budget, so only rows from written_
    // + 2 on are counted.
    if (row >= written_ + 2) {
      std::uint64_t held = rows_[row].cost;
      for (const std::size_t other : in_flight_)
        if (other != row && other >= written_ + 2) held += rows_[other].stream;
      most_held_ = std::max(most_held_, held);
    }
    read_.notify_all();
  }
  // The next row's stream (or, after the last row, the index) is written.
  void Written() {
    std::unique_lock<std::mutex> hold(mutex_);
    if (written_ == 0) {
      // Holds the first stream until no row has been read for 400 ms, so every row the budget
      // allows has started.
      const auto quiet = std::chrono::milliseconds(400);
      while (std::chrono::steady_clock::now() < last_read_ + quiet) read_.wait_until(hold, last_read_ + quiet);
    } else if (written_ == later_) {
      // Long enough for any machine; only a generation that never starts
      // such a row waits it out.
      read_.wait_for(hold, std::chrono::seconds(10), [&] { return found_; });
    }
    // The row now written leaves flight, and the next row becomes the one written.
    in_flight_.erase(written_);
    ++written_;
  }

  class Row : public host::File {
   public:
    Row(std::unique_ptr<host::File> inner, FlightLog* log, std::size_t row)
        : inner_(std::move(inner)), log_(log), row_(row) {}
    // Each read of a row reports it before forwarding, so a row counts as started from its first
    // read.
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
      log_->Read(row_);
      return inner_->ReadAt(offset, data, size);
    }
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
      return inner_->WriteAt(offset, data, size);
    }
    bool Length(std::uint64_t* length) override { return inner_->Length(length); }
    bool Flush() override { return inner_->Flush(); }
    bool Truncate(std::uint64_t length) override { return inner_->Truncate(length); }
    bool Close() override { return inner_->Close(); }

   private:
    std::unique_ptr<host::File> inner_;
    FlightLog* log_;
    std::size_t row_;
  };
  class Output : public host::Replacement {
   public:
    Output(std::unique_ptr<host::Replacement> inner, FlightLog* log) : inner_(std::move(inner)), log_(log) {}
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
      // The streams come first, in row order, after the header's place.
      if (offset >= 120) log_->Written();
      return inner_->WriteAt(offset, data, size);
    }
    // The commit passes straight through, so the file is written as ever.
    host::OpenError Commit() override { return inner_->Commit(); }

   private:
    std::unique_ptr<host::Replacement> inner_;
    FlightLog* log_;
  };

  const std::vector<RowFile> rows_;
  const std::size_t later_;
  // Mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  std::condition_variable read_;
  std::set<std::size_t> in_flight_;  // rows read and not yet written
  std::size_t written_ = 0;          // streams written
  std::uint64_t most_held_ = 0;
  bool found_ = false;
  // Starts at construction, so the first quiet wait measures from there if no row was ever read.
  std::chrono::steady_clock::time_point last_read_ = std::chrono::steady_clock::now();
};

TEST_F(CommandsInLittleMemory, TheRowsInFlightHoldNoMoreThanTheBudget) {
  // Files of one length, so rows of one cost: noise, whose stream is as long
  // as its file, and text, whose stream is almost nothing. The budget has room
  // for a row being made beside streams of text, not beside a stream of noise.
  constexpr std::size_t kSize = 64 * 1024;
  // compressBound(65536) exceeds 65536, so cost exceeds 131072, and the budget of 196608 leaves
  // under 65536 bytes beside a row being made: too little for a noise stream.
  const std::uint64_t cost = kSize + compressBound(static_cast<uLong>(kSize));
  const std::uint64_t budget = 3 * kSize;
  // Row 10 waits to be written beside row 11, both text: a row of noise after
  // them fits, once the rows written before have given their bytes back. Four
  // threads start rows up to eight past the row taken next, so a row two past
  // row 10 may first start when rows 0 to 3 (two of them noise, more than the
  // budget leaves beside a row being made) have been written.
  const std::string kinds = "ttnnnnnnnnttnnnn";
  constexpr std::size_t kLater = 10;
  // A fixed seed keeps the noise, and so the stream sizes, the same on every run.
  std::mt19937 rng(7);
  std::vector<FlightLog::RowFile> files;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // Text rows are one letter repeated and deflate to almost nothing.
    ByteString content(kSize, static_cast<char>('a' + i));
    if (kinds[i] == 'n')
      for (char& c : content) c = static_cast<char>(rng());
    const GbkText name = "r" + std::to_string(i);
    files.push_back({File(name + ".bin", content), cost, patchmaker::DeflateRawStream(content).size()});
  }
  FlightLog log(files, kLater);
  ScriptedHost host(program_.path());
  host.SetFiles(&log);
  host.AnswerFileDialog(program_.File("budget.patch2"));
  // Four compressor threads, whose rows in flight the log watches.
  patchmaker::SetCompressionThreads(4);
  patchmaker::SetGenerationBudget(budget);
  Run(host, [&] {
    for (std::size_t i = 0; i < files.size(); ++i) AddRow(host, "r" + std::to_string(i), files[i].path);
    host.Click(patchmaker::kGenerateButton);
  });
  patchmaker::SetCompressionThreads(0);
  patchmaker::SetGenerationBudget(0);
  EXPECT_EQ(host.messages(), (Messages{{"补丁生成", "成功"}}));
  EXPECT_LE(log.most_held(), budget);
  // A held count of at least one row's cost means a row two or more past the one being written was
  // read.
  EXPECT_GE(log.most_held(), cost) << "rows beyond the first two were made before the first was written";
  EXPECT_TRUE(log.later_found_others()) << "a row two past row " << kLater << " started before it was written";
}

TEST_F(Commands, TheGenerateButtonIsDisabledByItsClickUntilTheWorkerEnds) {
  ScriptedHost host(program_.path());
  const GbkText f = File("f.bin", "content");
  const GbkText out = program_.File("out.patch2");
  host.AnswerFileDialog(out);
  host.AnswerFileDialog(out);
  host.SetWorkerMode(ScriptedHost::WorkerMode::Deferred);
  Run(host, [&] {
    const int row = host.AppendRow(patchmaker::kList, "a");
    host.SetItemText(patchmaker::kList, row, 1, f);
    // Deferred: the click counts a worker and disables the button before it runs.
    host.Click(patchmaker::kGenerateButton);  // started, not yet running
    EXPECT_FALSE(host.IsEnabled(patchmaker::kGenerateButton));
    EXPECT_EQ(patchmaker::RunningWorkers().load(), 1);
    host.Click(patchmaker::kGenerateButton);  // a second click of a double click
    EXPECT_EQ(host.RunDeferredWorkers(), 1u) << "one generation only";
    EXPECT_TRUE(host.IsEnabled(patchmaker::kGenerateButton));
    EXPECT_EQ(patchmaker::RunningWorkers().load(), 0);

    // No thread could be started: the button comes back, and the next click
    // generates.
    host.SetWorkerMode(ScriptedHost::WorkerMode::Refused);
    host.Click(patchmaker::kGenerateButton);
    EXPECT_TRUE(host.IsEnabled(patchmaker::kGenerateButton));
    EXPECT_EQ(patchmaker::RunningWorkers().load(), 0);
    host.SetWorkerMode(ScriptedHost::WorkerMode::Inline);
    host.Click(patchmaker::kGenerateButton);
    // The inline generation has ended, so the window may close.
    EXPECT_TRUE(host.UserCloses(patchmaker::kMainWindow));
  });
  EXPECT_EQ(host.messages(), (Messages{{"补丁生成", "成功"}, {"补丁生成", "成功"}}));
  // Both queued dialog answers were used.
  EXPECT_EQ(host.PendingAnswers(), 0u);
}

TEST_F(Commands, NamesAreCheckedByGbkCharacters) {
  struct Case {
    const char* what;
    GbkText name;
    bool refused;
  };
  // 東's trail byte is 0x7C, the bar's byte; a lead byte 0x81 likewise takes a following bar as its
  // trail. Neither is a bar. A lead byte at the end is refused.
  const Case cases[] = {
      {"trail byte 0x7C of 東", "图\\東.dds", false},
      {"trail byte 0x7C of a lone pair", "\x81|x", false},
      {"a bar of its own after a character", "東|x", true},
      {"a line feed of its own", "a\nb", true},
      {"a lead byte at the end, which would take the bar after it", "a\x81", true},
  };
  const GbkText good = File("good.bin", "content");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHost host(program_.path());
    const GbkText out = program_.File("names.patch2");
    // Removes the output from the case before, so existence shows this case alone.
    std::filesystem::remove(host::NativePath(out));
    host.AnswerFileDialog(out);
    Run(host, [&] {
      const int row = host.AppendRow(patchmaker::kList, c.name);
      host.SetItemText(patchmaker::kList, row, 1, good);
      host.Click(patchmaker::kGenerateButton);
    });
    if (c.refused) {
      EXPECT_EQ(host.messages(), (Messages{{"生成失败", "第 1 行-文件名不能包含|或换行"}}));
      EXPECT_FALSE(std::filesystem::exists(host::NativePath(out)));
    } else {
      EXPECT_EQ(host.messages(), (Messages{{"补丁生成", "成功"}}));
      patchmaker::PatchFile patch;
      auto file = host::PlatformFiles().OpenForReading(out);
      ASSERT_EQ(patchmaker::ReadPatchFile(file.get(), patchmaker::PatchVersion::kV02,
                                          patchmaker::DefaultPatchKeyStream(), false, &patch),
                patchmaker::PatchReadStatus::kOk);
      // The accepted name comes back from the file byte for byte.
      EXPECT_EQ(testing_support::ToHex(patch.lines.at(0).name), testing_support::ToHex(c.name)) << "reads back whole";
    }
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
}

TEST_F(Commands, TheFirstRowWhoseNameStopsTheGenerationIsSaidBeforeAnythingIsReadOrMade) {
  const GbkText good = File("good.bin", "content");
  const GbkText waiting = patchmaker::kPlaceholderName;
  const GbkText here = program_.File("target.patch2");
  const GbkText nowhere = program_.File("no such folder\\x.patch2");
  struct Case {
    const char* what;
    std::vector<GbkText> names;  // each row's replacement is a good file
    GbkText target;
    std::pair<GbkText, GbkText> shown;
  };
  // The first row that breaks a rule is reported: a placeholder, a repeat or a bar, in row order.
  // Two placeholders are not a repeat.
  const Case cases[] = {
      {"a row waiting for a name before a repeated name", {waiting, "a", "a"}, here,
       {"生成失败", "第 1 行-请输入欲替换的文件名"}},
      {"a repeated name before a row waiting for a name", {"a", "a", waiting}, here,
       {"生成失败", "第 2 行-文件名与第 1 行重复"}},
      {"two rows waiting for a name are not alike", {waiting, waiting}, here, {"生成失败", "第 1 行-请输入欲替换的文件名"}},
      {"a row waiting for a name after rows that could be read", {"a", "b", waiting}, here,
       {"生成失败", "第 3 行-请输入欲替换的文件名"}},
      {"a name with a bar before a repeated name", {"a", "b|c", "a"}, here, {"生成失败", "第 2 行-文件名不能包含|或换行"}},
      {"a row waiting for a name and a target in a missing folder", {"a", waiting}, nowhere,
       {"生成失败", "第 2 行-请输入欲替换的文件名"}},
      {"a good list and a target in a missing folder", {"a", "b"}, nowhere, {"补丁生成", "补丁文件写入失败"}},
  };
  const std::set<GbkText> before = FilesIn(program_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Counts row reads; none may happen before a name check fails.
    host::FaultyFiles files(host::PlatformFiles());  // counts the rows' reads
    ScriptedHost host(program_.path());
    host.SetFiles(&files);
    host.AnswerFileDialog(c.target);
    Run(host, [&] {
      for (const GbkText& name : c.names) {
        const int row = host.AppendRow(patchmaker::kList, name);
        host.SetItemText(patchmaker::kList, row, 1, good);
      }
      host.Click(patchmaker::kGenerateButton);
      EXPECT_TRUE(host.IsEnabled(patchmaker::kGenerateButton));
    });
    EXPECT_EQ(host.messages(), Messages{c.shown});
    // No row file was read in any case, even with a good list and a target in a missing folder.
    EXPECT_EQ(files.reads(), 0);
    EXPECT_FALSE(std::filesystem::exists(host::NativePath(c.target)));
    EXPECT_EQ(FilesIn(program_.path()), before) << "no new file beside the target";
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
}

TEST_F(Commands, ALoadedPatchWithATrailByteBarGeneratesAgainByteForByte) {
  ScriptedHost host(program_.path());
  // Checks that 東 encodes with 0x7C as its second byte.
  ASSERT_EQ(testing_support::ToHex(GbkText("東")), "967c");
  // 99 is a recorded uncompressed size the loaded table carries into regeneration.
  const ByteString bytes = fixtures::MakePatch({{"图\\東.dds", Stream('t', 40), 99}, {"b", Stream('u', 7), 7}});
  const GbkText loaded = File("east.patch2", bytes);
  const GbkText again = program_.File("again.patch2");
  host.AnswerFileDialog(again);
  Run(host, [&] {
    host.Drop(loaded);
    host.Click(patchmaker::kGenerateButton);
  });
  EXPECT_EQ(host.messages(), (Messages{{"信息：", "补丁载入完成"}, {"补丁生成", "成功"}}));
  EXPECT_EQ(testing_support::ToHex(Read(again)), testing_support::ToHex(bytes));
}

// Text that matches itself often at every distance, so that each level's
// search limits give a stream of their own.
ByteString Wordy(std::size_t size, std::uint32_t seed) {
  // A seeded draw of short words until `size`, then cut to `size`, deterministic per seed.
  static const char* const kWords[] = {"patch", "archive", "index", "stream", "Qelmar", "data", "map", "file",
                                       ".dds", "\\", " ", "\r\n", "0", "17", "entry"};
  std::mt19937 rng(seed);
  ByteString out;
  while (out.size() < size) out += kWords[rng() % std::size(kWords)];
  out.resize(size);
  return out;
}

TEST(Deflate, TheStreamIsZlibsOneShotCompressAtTheDefaultLevel) {
  std::mt19937 rng(5);
  ByteString random(10000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  const struct {
    const char* what;
    ByteString data;
  } cases[] = {
      {"one byte", "a"},
      {"a short text", "hello hello hello, patch hello"},
      {"4 KiB of words", Wordy(4096, 1)},
      {"64 KiB of words", Wordy(64 * 1024, 2)},
      {"300 KiB of words, past the window and a block", Wordy(300 * 1024, 3)},
      {"random bytes", random},
  };
  for (const auto& c : cases) {
    // compressBound gives room for any compress output; the buffer is trimmed after.
    ByteString expected(compressBound(static_cast<uLong>(c.data.size())), '\0');
    uLongf size = static_cast<uLongf>(expected.size());
    // compress uses zlib's default level, which the stream must match byte for byte.
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&expected[0]), &size, reinterpret_cast<const Bytef*>(c.data.data()),
                       static_cast<uLong>(c.data.size())),
              Z_OK);
    expected.resize(size);
    const ByteString ours = patchmaker::DeflateRawStream(c.data);
    EXPECT_EQ(ours.size(), expected.size()) << c.what;
    EXPECT_TRUE(ours == expected) << c.what;
  }
}

// ---- Command lines, drops and the loading window ------------------------------

TEST_F(Commands, CommandLinesThatInstall) {
  struct Case {
    const char* what;
    // A folder under the fixture's, so the program's own path may contain blanks.
    GbkText program_folder;  // "": the fixture's
    GbkText patch_name;
    bool own_path_first;  // the line starts with the program's own path, else another
  };
  const Case cases[] = {
      // Exactly what the association's command gives: neither path quoted.
      {"program in a folder with blanks", "\\Program Files\\Qelmar 工具", "with blank.patch2", true},
      {"any extension", "", "with blank.bin", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GbkText folder = program_.path() + c.program_folder;
    ScriptedHost host(folder);
    // No Config.ini; the registry value gives the install folder.
    host.SetUserRegistry("Software\\Vantro\\QelmarClient", "QelmarPath", game_);
    // Content differs per case, so each install is seen in b.txt.
    const GbkText content = GbkText("from ") + c.what;
    const GbkText patch = File(c.patch_name, fixtures::MakePatch({{"b.txt", patchmaker::DeflateRawStream(content),
                                                                   static_cast<std::int32_t>(content.size())}}));
    // The second case's program path is not the host's, so the line splits at its first blank.
    const GbkText program = c.own_path_first ? folder + "\\patchmaker.exe" : GbkText("C:\\tools\\patchmaker.exe");
    host.SetCommandLine(program + " " + patch);
    EXPECT_EQ(Run(host, [] {}), 0);
    EXPECT_EQ(host.messages(), (Messages{{"提示", patch + "\r\n安装成功"}}));
    EXPECT_EQ(Entry("b.txt"), content);
    host::ResetBindingForTests();
    fixtures::BindLibrary();
  }
}

TEST_F(Commands, TheLoadingWindowNamesThePatchBeforeItsInstallStarts) {
  WriteConfig(game_);
  ScriptedHost host(program_.path());
  const GbkText bad = File("bad.patch2", "no patch at all");
  host.SetCommandLine("C:\\tools\\patchmaker.exe " + bad);
  GbkText label_at_failure;
  // Records the loading label when the failure message is shown.
  host.OnShown([&](const ScriptedHost::Shown&) { label_at_failure = host.GetText(patchmaker::kLoadingLabel); });
  Run(host, [&] {
    // Either window may be closed first; both are the user's to close.
    EXPECT_TRUE(host.UserCloses(patchmaker::kMainWindow));
    EXPECT_TRUE(host.UserCloses(patchmaker::kLoadingWindow));
    EXPECT_TRUE(host.loaded_windows().empty());
  });
  EXPECT_EQ(label_at_failure, bad + "\r\n载入中：");
  EXPECT_EQ(host.messages(), (Messages{{"提示", "打开补丁失败"}}));
}

TEST_F(Commands, EachDroppedPatchOnTheGeneratePageIsTakenOnItsOwn) {
  ScriptedHost host(program_.path());
  const GbkText first = File("first.patch2", fixtures::MakePatch({{"x1", "s1", 1}, {"x2", "s2", 2}}));
  const GbkText second = File("second.patch2", fixtures::MakePatch({{"y1", "t1", 1}}));
  const ByteString stream = patchmaker::DeflateRawStream("old");
  const GbkText index = "o.txt|0|" + std::to_string(stream.size()) + "|3\r\n";
  // Old patches of one entry, o.txt, whose index names the stream's size.
  const auto old_patch = [&](const GbkText& name) {
    return File(name, fixtures::MakeRawPatch(patchmaker::PatchVersion::kV01, 1, stream, index,
                                             static_cast<std::int32_t>(stream.size())));
  };
  const GbkText kept = old_patch("kept.patch"), converted = old_patch("converted.patch");
  // The first question, for kept.patch, is answered no; the second, for converted.patch, yes.
  host.AnswerQuestion(false);
  host.AnswerQuestion(true);
  Run(host, [&] {
    host.SetChecked(patchmaker::kClearCheck, true);
    host.Drop(first + "\r\n" + second + "\r\n" + kept + "\r\n" + converted + "\r\n");
    // Each load emptied the list first: the second patch's entry alone.
    ASSERT_EQ(host.RowCount(patchmaker::kList), 1);
    EXPECT_EQ(host.ItemText(patchmaker::kList, 0, 0), "y1");
    EXPECT_EQ(host.ItemText(patchmaker::kList, 0, 1), "内部ID1");
  });
  int conversion_questions = 0;
  for (const auto& shown : host.shown())
    if (shown.kind == ScriptedHost::Shown::Question && shown.text == "是否将旧格式.patch补丁转存新.patch2补丁")
      ++conversion_questions;
  // One question per .patch, each asked on its own.
  EXPECT_EQ(conversion_questions, 2) << "one question per .patch";
  EXPECT_FALSE(std::filesystem::exists(host::NativePath(kept + "2")));
  EXPECT_TRUE(std::filesystem::exists(host::NativePath(converted + "2")));
}

TEST_F(Commands, DropOnTheInstallPageCountsEmptyPiecesAndLeavesTheEditBox) {
  ScriptedHost host(program_.path());
  const GbkText shown_folder = "C:\\elsewhere";
  // The registry fills the edit box at start-up.
  host.SetUserRegistry("Software\\Vantro\\QelmarClient", "QelmarPath", shown_folder);
  const GbkText patch = Patch();
  const GbkText dropped = patch + "\r\n\r\n" + program_.File("notes.txt") + "\r\n";
  host.AnswerQuestion(true);
  Run(host, [&] {
    // Config.ini appears after start-up; the drop reads it, not the edit box.
    WriteConfig(game_);
    host.SetCurrentPage(patchmaker::kTab, 1);
    host.Drop(dropped);
    EXPECT_EQ(patchmaker::InstallDirectory(), game_);
    // The drop sets the directory in memory but leaves the edit box showing the registry's folder.
    EXPECT_EQ(host.GetText(patchmaker::kFolderEdit), shown_folder);
  });
  const auto shown = host.shown();
  ASSERT_FALSE(shown.empty());
  // The empty piece between two CRLFs counts: three pieces.
  EXPECT_EQ(shown[0].text, "是否安装以下3个补丁\r\n" + dropped) << "the empty piece counts";
  EXPECT_EQ(host.messages(), (Messages{{"提示", patch + "\r\n安装成功"}}));
  EXPECT_EQ(Entry("a.txt"), "new a");
}

}  // namespace
