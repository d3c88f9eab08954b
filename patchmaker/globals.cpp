/*
 * Holds the program-wide install directory, save directory, key stream and loaded-entry table
 * behind accessors. The three single values go through Guarded wrappers and are returned by value.
 * The entry table instead hands out its mutex and vector by reference, so callers hold
 * LoadedEntriesLock() around every use of LoadedEntries().
 */
#include "patchmaker/globals.h"

#include "host/system.h"
#include "patchmaker/guarded.h"

namespace patchmaker {
namespace {

Guarded<GbkText> g_install_directory;
Guarded<GbkText> g_save_directory;
Guarded<ByteString> g_key_stream;

std::mutex g_entries_lock;
std::vector<LoadedEntry> g_entries;

}  // namespace


GbkText InstallDirectory() { return g_install_directory.Get(); }
void SetInstallDirectory(const GbkText& folder) { g_install_directory.Set(folder); }
GbkText SaveDirectory() { return g_save_directory.Get(); }
void SetSaveDirectory(const GbkText& folder) { g_save_directory.Set(folder); }
ByteString PatchKeyStream() { return g_key_stream.Get(); }
void SetPatchKeyStream(const ByteString& stream) { g_key_stream.Set(stream); }

std::mutex& LoadedEntriesLock() { return g_entries_lock; }
std::vector<LoadedEntry>& LoadedEntries() { return g_entries; }

void FreeGlobals() {
  g_install_directory.Clear();
  g_save_directory.Clear();
  g_key_stream.Clear();
  // Only the table is locked here; the wrapped values are cleared through their own Clear calls.
  std::lock_guard<std::mutex> hold(g_entries_lock);
  g_entries.clear();
}

}  // namespace patchmaker
