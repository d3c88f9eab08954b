// patchsetup's global state. The window thread and the install workers share
// it, so every read and write goes through a short lock; a worker copies what
// it needs when it starts.
#pragma once

#include <string>

#include "host/text.h"

namespace patchsetup {

using host::ByteString;
using host::GbkText;

GbkText InstallDirectory();
void SetInstallDirectory(const GbkText& folder);
ByteString PatchKeyStream();
void SetPatchKeyStream(const ByteString& stream);

// Empties both (registered to run at program end).
void FreeGlobals();

}  // namespace patchsetup
