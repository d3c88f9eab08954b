/*
 * Holds patchsetup's install folder and PatchKey stream in two Guarded holders; each getter
 * returns its value by copy, each setter replaces it, and FreeGlobals clears both.
 */
#include "patchsetup/globals.h"

#include "patchmaker/guarded.h"

namespace patchsetup {
namespace {

patchmaker::Guarded<GbkText> g_install_directory;
patchmaker::Guarded<ByteString> g_key_stream;

}  // namespace

GbkText InstallDirectory() { return g_install_directory.Get(); }
void SetInstallDirectory(const GbkText& folder) { g_install_directory.Set(folder); }
ByteString PatchKeyStream() { return g_key_stream.Get(); }
void SetPatchKeyStream(const ByteString& stream) { g_key_stream.Set(stream); }

void FreeGlobals() {
  g_install_directory.Clear();
  g_key_stream.Clear();
}

}  // namespace patchsetup
