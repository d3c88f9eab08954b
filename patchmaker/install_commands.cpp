/*
 * Shared install-button steps. A click is first checked against the button's enabled state. The
 * install directory then comes from the global, else Config.ini, else the folder picker. Only
 * after that is the program's worker handed to StartButtonWorker, which disables the buttons and
 * counts the worker for as long as the job exists.
 */
#include "patchmaker/install_commands.h"

#include <memory>
#include <vector>

#include "host/system.h"
#include "patchmaker/config.h"

namespace patchmaker {
namespace {

constexpr char kPickFolderTitle[] = "请选择Qelmar的安装目录";

// False when there is none: the folder picker was cancelled.
bool EnsureInstallDirectory(const InstallFolder& folder) {
  if (!folder.get().empty()) return true;
  // A Config.ini value fills the global without touching the edit box.
  folder.set(ReadConfig(kInstallDirectoryKey));
  if (!folder.get().empty()) return true;
  ChooseInstallDirectory(folder);
  return !folder.get().empty();
}

}  // namespace

void ChooseInstallDirectory(const InstallFolder& folder) {
  const GbkText chosen = host::Ui().PickFolder(kPickFolderTitle);
  // A cancelled picker gives an empty path, which still clears the global and the edit box; only a
  // non-empty choice is written to Config.ini.
  folder.set(chosen);
  host::Ui().SetText(folder.edit_box, chosen);
  if (!chosen.empty()) WriteConfig(kInstallDirectoryKey, chosen);
}

void StartInstallFromClick(const InstallFolder& folder, const char* clicked, std::initializer_list<const char*> buttons,
                           std::atomic<int>& running, void (*worker)()) {
  if (!host::Ui().IsEnabled(clicked)) return;
  if (!EnsureInstallDirectory(folder)) return;
  StartButtonWorker(buttons, running, worker);
}

void StartButtonWorker(std::initializer_list<const char*> buttons, std::atomic<int>& running, void (*work)()) {
  // Owned by the worker's job, so that it ends however the job does.
  class Run {
   public:
    Run(std::initializer_list<const char*> buttons, std::atomic<int>& running)
        : buttons_(buttons), running_(running) {
      ++running_;
      for (const char* button : buttons_) host::Ui().SetEnabled(button, false);
    }
    ~Run() {
      for (const char* button : buttons_) host::Ui().SetEnabled(button, true);
      --running_;
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

   private:
    std::vector<const char*> buttons_;
    std::atomic<int>& running_;
  };
  // The lambda holds the shared Run by value, so the buttons come back and the count drops when
  // the last copy of the job is destroyed.
  host::Ui().StartWorker([run = std::make_shared<Run>(buttons, running), work] { work(); });
}

bool AskForPatch(const char* dialog, PatchVersion version, GbkText* path) {
  // Only kV02 gets the .patch2 filter and default name; any other version falls to .patch.
  const bool current = version == PatchVersion::kV02;
  host::FileDialogRequest request;
  request.save = false;
  request.filter = current ? "补丁文件（*.patch2）|*.patch2" : "补丁文件（*.patch）|*.patch";
  request.file_name = current ? "New.patch2" : "New.patch";
  request.initial_folder = host::Sys().ProgramFolder();
  return host::Ui().ShowFileDialog(dialog, request, path);
}

}  // namespace patchmaker
