// The install buttons, the folder choice and the two install workers. What the
// buttons do around the install is patchmaker's too (install_commands.h);
// what is patchsetup's own is the workers: no names added, and the shortfall
// said before "安装成功".
#include "patchsetup/install.h"

#include <atomic>
#include <string>

#include "host/archive_lock.h"
#include "host/system.h"
#include "patchmaker/archive.h"
#include "patchmaker/install_commands.h"
#include "patchsetup/globals.h"
#include "patchsetup/main_window.h"

namespace patchsetup {
namespace {

using patchmaker::InstallOutcome;
using patchmaker::InstallRequest;
using patchmaker::InstallResult;
using patchmaker::PatchVersion;

std::atomic<int> g_running_workers{0};

const patchmaker::InstallFolder kFolder = {&InstallDirectory, &SetInstallDirectory, kFolderEdit};

// A worker's whole run. Running out of memory before the install is said, and
// nothing is written then; the install says it in its own words. Both buttons
// come back as the worker's job ends.
void InstallFromDialog(PatchVersion version) {
  host::WindowFramework& ui = host::Ui();
  const bool in_memory = host::RunsInMemory([&] {
    InstallRequest request;
    if (!patchmaker::AskForPatch(kDialog, version, &request.patch_path)) {
      ui.ShowMessage("打开补丁失败", "提示");
      return;
    }
    // This run's own copies, taken once the patch is chosen: "选择" may have
    // changed the folder while the dialog was open.
    request.install_directory = InstallDirectory();
    request.version = version;
    request.add_missing_names = false;
    request.progress_bars = {kInstallProgress};
    if (version == PatchVersion::kV02) request.key_stream = PatchKeyStream();  // an old index is plain text
    // Another install into the same archive refuses this one.
    request.locks = &host::InstallLocks();
    // Every outcome but an install has shown its own message.
    const InstallResult result = ApplyPatchToArchive(ui, host::FileSystem(), request);
    if (result.outcome != InstallOutcome::kInstalled) return;
    // The patch is in: a shortfall that cannot be put into words for want of
    // memory is left unsaid rather than called a failed install.
    if (result.found < result.entry_count) {
      host::RunsInMemory([&] {
        ui.ShowMessage(
            "安装未完成|由于文件名不匹配" + std::to_string(result.entry_count - result.found) + "个文件未安装", "提示");
      });
    }
    ui.ShowMessage("安装成功", "提示");
  });
  if (!in_memory) ui.ShowMessage(patchmaker::OutOfMemoryText(), "提示");
}

// Both buttons stay disabled while either worker runs, so two installs of
// this program never meet.
void StartInstall(const char* clicked, void (*worker)()) {
  patchmaker::StartInstallFromClick(kFolder, clicked, {kInstallButton, kOldPatchButton}, g_running_workers, worker);
}

}  // namespace

void InstallPatchFromDialog() { InstallFromDialog(PatchVersion::kV02); }
void InstallOldPatchFromDialog() { InstallFromDialog(PatchVersion::kV01); }

int RunningWorkers() { return g_running_workers.load(); }

void OnInstallClicked(const host::EventArgs& /*args*/) { StartInstall(kInstallButton, &InstallPatchFromDialog); }
void OnInstallOldPatchClicked(const host::EventArgs& /*args*/) {
  StartInstall(kOldPatchButton, &InstallOldPatchFromDialog);
}

void OnChooseInstallDir(const host::EventArgs& /*args*/) { patchmaker::ChooseInstallDirectory(kFolder); }

}  // namespace patchsetup
