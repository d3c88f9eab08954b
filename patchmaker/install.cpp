// Installing a patch from the button, from a drop and from the command line.
// Each layer adds one thing: the install itself (ApplyPatchQuietly, archive.h)
// under this process's guard (InstallUnderGuard), with its messages once the
// guard is given back, from the open dialog on a worker (InstallPatchFromDialog)
// or for a given path on the window thread (InstallPatch).
#include <atomic>
#include <memory>
#include <new>

#include "host/archive_lock.h"
#include "host/system.h"
#include "patchmaker/archive.h"
#include "patchmaker/commands.h"
#include "patchmaker/globals.h"
#include "patchmaker/handlers.h"
#include "patchmaker/install_commands.h"
#include "patchmaker/main_window.h"

namespace patchmaker {
namespace {

std::atomic<bool> g_installing{false};
std::atomic<int> g_running_workers{0};

const InstallFolder kFolder = {&InstallDirectory, &SetInstallDirectory, kFolderEdit};

// The one-install-at-a-time guard of this process, given back however the
// install ends.
class Installation {
 public:
  Installation() : begun_(BeginInstallation()) {}
  ~Installation() {
    if (begun_) EndInstallation();
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
  bool begun() const { return begun_; }

 private:
  bool begun_;
};

// The install of the patch at `path` under this process's guard, with this
// program's globals, adding missing names. False when another install holds
// the guard (which said so). The attempt's message is left to the caller,
// which shows it once the guard is given back, so that a drop meanwhile is
// not refused for an install that has ended.
bool InstallUnderGuard(const GbkText& path, std::vector<GbkText> progress_bars, bool wait_for_turn,
                       InstallAttempt* attempt) {
  const Installation installation;
  if (!installation.begun()) return false;
  InstallRequest request;
  request.patch_path = path;
  request.install_directory = InstallDirectory();  // this install's own copy
  request.version = PatchVersion::kV02;
  request.add_missing_names = true;
  request.progress_bars = std::move(progress_bars);
  request.key_stream = PatchKeyStream();
  request.locks = &host::InstallLocks();
  request.wait_for_turn = wait_for_turn;
  *attempt = ApplyPatchQuietly(host::Ui(), host::FileSystem(), request);
  return true;
}

void ShowOutOfMemory() { host::Ui().ShowMessage(OutOfMemoryText(), "提示"); }

}  // namespace

bool BeginInstallation() {
  bool expected = false;
  if (g_installing.compare_exchange_strong(expected, true)) return true;
  host::Ui().ShowMessage(kInstallBusyText, "提示");
  return false;
}

void EndInstallation() { g_installing.store(false); }

std::atomic<int>& RunningWorkers() { return g_running_workers; }

void OnInstallClicked(const host::EventArgs& /*args*/) {
  StartInstallFromClick(kFolder, kInstallButton, {kInstallButton}, g_running_workers, &InstallPatchFromDialog);
}

void OnChooseInstallDir(const host::EventArgs& /*args*/) { ChooseInstallDirectory(kFolder); }

void InstallPatchFromDialog() {
  host::WindowFramework& ui = host::Ui();
  // Running out of memory before the install: nothing was written. The
  // install says it in its own words, and what follows a success allocates
  // nothing. The button comes back as the worker ends.
  const bool in_memory = RunsInMemory([&] {
    GbkText path;
    if (!AskForPatch(kDialog, PatchVersion::kV02, &path)) {
      ui.ShowMessage("请选择要安装的补丁", "提示");
      return;
    }
    InstallAttempt attempt;
    if (!InstallUnderGuard(path, {kInstallProgress}, false, &attempt)) return;
    if (attempt.result.outcome != InstallOutcome::kInstalled) {
      ShowInstallFailure(ui, attempt);
      return;
    }
    ui.ShowMessage("安装成功", "提示");
  });
  if (!in_memory) ShowOutOfMemory();
}

void InstallPatch(const GbkText& path, bool wait_for_turn) {
  host::WindowFramework& ui = host::Ui();
  GbkText success;
  InstallAttempt attempt;
  bool begun = false;
  // The success text is made first: once the patch is in, nothing may fail
  // for want of memory and say otherwise.
  if (!RunsInMemory([&] {
        success = path + "\r\n安装成功";
        std::vector<GbkText> bars = {kInstallProgress};
        if (ui.IsLoaded(kLoadingWindow)) bars.push_back(kLoadingProgress);
        begun = InstallUnderGuard(path, std::move(bars), wait_for_turn, &attempt);
      })) {
    ShowOutOfMemory();
    return;
  }
  if (!begun) return;
  if (attempt.result.outcome != InstallOutcome::kInstalled) {
    ShowInstallFailure(ui, attempt);
    return;
  }
  // A text too large to show falls back to the words alone.
  if (!RunsInMemory([&] { ui.ShowMessage(success, "提示"); })) ui.ShowMessage("安装成功", "提示");
  if (!ui.IsLoaded(kLoadingWindow)) return;
  ui.CloseWindow(kLoadingWindow);
  // A worker still runs (a generation, say): the program runs on and ends as
  // usual when the user closes it.
  if (g_running_workers.load() == 0) host::EndProgram(0);
}

}  // namespace patchmaker
