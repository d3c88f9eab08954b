// What the install buttons of both programs do around an install, written
// once: making sure of the install directory, the folder picker, the worker a
// click starts, the open dialog. Each program gives its own globals, units and
// worker, and keeps only its windows and handlers.
#pragma once

#include <atomic>
#include <initializer_list>

#include "patchmaker/patch_file.h"

namespace patchmaker {

// A program's install directory and the edit box that shows it.
struct InstallFolder {
  GbkText (*get)();
  void (*set)(const GbkText& folder);
  const char* edit_box;
};

// "选择": the folder picker's answer becomes the install directory and fills
// the edit box, also when it is empty (Cancel); a chosen folder is kept in
// Config.ini.
void ChooseInstallDirectory(const InstallFolder& folder);

// An install button's click: the install directory made sure of (the global;
// else Config.ini's, the edit box left as it is; else the folder picker's,
// shown in the edit box and kept in Config.ini), then `worker` started as the
// run of `buttons`. A click that slipped past the disabled button, and a
// cancelled picker, start nothing.
void StartInstallFromClick(const InstallFolder& folder, const char* clicked, std::initializer_list<const char*> buttons,
                           std::atomic<int>& running, void (*worker)());

// Starts `work` on a worker thread as the run of `buttons`, which are disabled
// from now until the work has ended, however it ends, also when no thread
// could be started and it is dropped unrun; `running` counts the program's
// workers meanwhile.
void StartButtonWorker(std::initializer_list<const char*> buttons, std::atomic<int>& running, void (*work)());

// An install worker's open dialog for patches of `version`, in the program's
// folder; true and the chosen path when the user confirms.
bool AskForPatch(const char* dialog, PatchVersion version, GbkText* path);

}  // namespace patchmaker
