/*
 * Answers the System interface through ANSI Win32 calls: the running module's path split into
 * folder and file name, profile files through the private profile functions, text values under
 * HKEY_CURRENT_USER, file-type defaults written through RegistryKey, the shell's change notice and
 * the process command line. No state is kept between calls, so the methods can be called in any
 * order, and GBK text goes to the A functions as its bytes.
 */
#include "host/win32/win32_system.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

#include "host/win32/registry_key.h"
#include "host/win32/text.h"

namespace host {
namespace win32 {
namespace {

// GetModuleFileNameA returns the buffer size when the path was cut short, so the buffer doubles
// until the length fits: a 300-byte path fills a 260-byte buffer, then fits in 520. Zero means
// failure and gives the empty text.
GbkText ModulePath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return GbkText();
    if (length < buffer.size()) return GbkText(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

// The first call asks for the size, counting the terminating NUL; the second expands into a buffer
// one byte larger. Either call failing, or a result that no longer fits, returns the text
// unexpanded.
GbkText ExpandEnvironment(const GbkText& text) {
  DWORD size = ExpandEnvironmentStringsA(text.c_str(), nullptr, 0);
  if (size == 0) return text;
  std::vector<char> buffer(size + 1);
  DWORD written = ExpandEnvironmentStringsA(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  if (written == 0 || written > buffer.size()) return text;
  return GbkText(buffer.data());
}

// Whether the key's default value is `value` as REG_SZ with its terminating
// NUL; a longer value does not fit the buffer and fails the query.
bool HoldsDefault(const RegistryKey& key, const GbkText& value) {
  // The buffer is exactly the expected size: for "abc" that is 4 bytes, and a stored "ab" comes
  // back with size 3, which fails the size check.
  const DWORD expected = static_cast<DWORD>(value.size() + 1);
  std::vector<char> data(expected);
  DWORD type = 0;
  DWORD size = expected;
  return key.QueryValue(nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS &&
         type == REG_SZ && size == expected && std::memcmp(data.data(), value.c_str(), expected) == 0;
}

}  // namespace

// The folder is everything before the last backslash FindLastSingleByte finds:
// "C:\Tools\patchmaker.exe" gives "C:\Tools"; a path with no backslash gives the empty text.
GbkText Win32System::ProgramFolder() {
  GbkText path = ModulePath();
  std::size_t slash = FindLastSingleByte(path, '\\');
  return slash == GbkText::npos ? GbkText() : path.substr(0, slash);
}

// The same split: the part after the last backslash, or the whole path when there is none.
GbkText Win32System::ProgramFileName() {
  GbkText path = ModulePath();
  std::size_t slash = FindLastSingleByte(path, '\\');
  return slash == GbkText::npos ? path : path.substr(slash + 1);
}

// GetPrivateProfileStringA returns the count of bytes copied without the NUL, so the text is built
// from that length; a longer value comes back cut to fit the 10240-byte buffer.
GbkText Win32System::ReadProfileText(const GbkText& file, const GbkText& section, const GbkText& key) {
  std::vector<char> buffer(10240);
  DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(),
                                          static_cast<DWORD>(buffer.size()), file.c_str());
  return GbkText(buffer.data(), length);
}

void Win32System::WriteProfileText(const GbkText& file, const GbkText& section, const GbkText& key,
                                   const GbkText& value) {
  WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str());
}

GbkText Win32System::ReadUserRegistryText(const GbkText& key, const GbkText& value) {
  RegistryKey opened;
  if (opened.Open(HKEY_CURRENT_USER, key.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS) return GbkText();
  DWORD type = 0;
  DWORD size = 0;
  // The first query passes no buffer, so it learns only the type and the size in bytes.
  if (opened.QueryValue(value.c_str(), &type, nullptr, &size) != ERROR_SUCCESS) return GbkText();
  if (type != REG_SZ && type != REG_EXPAND_SZ) return GbkText();
  // Room for a terminator the stored value may lack.
  std::vector<char> data(size + 1, '\0');
  if (opened.QueryValue(value.c_str(), &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
    return GbkText();
  }
  GbkText text(data.data());
  if (type == REG_EXPAND_SZ) return ExpandEnvironment(text);
  // The second query may report a type that changed in between; only REG_SZ is returned as stored.
  return type == REG_SZ ? text : GbkText();
}

ValueWrite Win32System::WriteClassesDefault(Classes where, const GbkText& key, const GbkText& value) {
  RegistryKey created;
  // Classes::User writes under HKEY_CURRENT_USER\Software\Classes: key ".pat" becomes
  // "Software\Classes\.pat".
  const LONG result = where == Classes::Root ? created.Create(HKEY_CLASSES_ROOT, key.c_str())
                                             : created.Create(HKEY_CURRENT_USER, ("Software\\Classes\\" + key).c_str());
  if (result != ERROR_SUCCESS) return ValueWrite::Failed;
  // A key just created holds no default value, so it reads as changed too.
  const bool held = HoldsDefault(created, value);
  // Checked before the write, since afterwards the value would match in every case; the size
  // counts the terminating NUL, so "abc" stores 4 bytes.
  if (created.SetValue(nullptr, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS) {
    return ValueWrite::Failed;
  }
  return held ? ValueWrite::Unchanged : ValueWrite::Changed;
}

// SHCNE_ASSOCCHANGED takes no items, so both item pointers are null.
void Win32System::NotifyFileTypesChanged() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

GbkText Win32System::CommandLine() { return GbkText(GetCommandLineA()); }

}  // namespace win32
}  // namespace host
