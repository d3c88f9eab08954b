// A file type's value is written whatever it held, and the write tells whether
// it held exactly these bytes as REG_SZ before, as read from the real registry.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "host/win32/win32_system.h"

namespace {

using host::ValueWrite;

constexpr char kKey[] = ".qelmarregistrytest";
constexpr char kPath[] = "Software\\Classes\\.qelmarregistrytest";

std::string WithNul(const std::string& text) { return std::string(text.c_str(), text.size() + 1); }

// The key's default value as (type, bytes); type 0 when there is none.
std::pair<DWORD, std::string> StoredDefault() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {0, ""};
  std::vector<char> data(256);
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(data.size());
  const LONG result = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return {0, ""};
  return {type, std::string(data.data(), size)};
}

// Stores exactly `bytes`: a text whose NUL is not counted gets one from the
// system when a NUL follows it in memory, so here a byte that is none does.
void StoreDefault(DWORD type, const std::string& bytes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kPath, &key), ERROR_SUCCESS);
  const std::string data = bytes + "!";
  EXPECT_EQ(RegSetValueExA(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(Registry, AClassesWriteTellsWhetherTheValueChanged) {
  RegDeleteTreeA(HKEY_CURRENT_USER, kPath);
  struct Case {
    const char* what;
    DWORD stored_type;  // 0: what the row before left
    std::string stored;
    std::string written;
    ValueWrite expected;
  };
  const Case cases[] = {
      {"no key yet", 0, "", "补丁文件", ValueWrite::Changed},
      {"the same bytes again", 0, "", "补丁文件", ValueWrite::Unchanged},
      {"other bytes of the same length", 0, "", "补丁文档", ValueWrite::Changed},
      {"the same bytes as REG_EXPAND_SZ", REG_EXPAND_SZ, WithNul("补丁文档"), "补丁文档", ValueWrite::Changed},
      {"the same text without its NUL", REG_SZ, "补丁文档", "补丁文档", ValueWrite::Changed},
      {"stored as it is written", REG_SZ, WithNul("补丁文档"), "补丁文档", ValueWrite::Unchanged},
  };
  host::win32::Win32System sys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stored_type != 0) StoreDefault(c.stored_type, c.stored);
    EXPECT_EQ(static_cast<int>(sys.WriteClassesDefault(host::Classes::User, kKey, c.written)),
              static_cast<int>(c.expected));
    EXPECT_EQ(StoredDefault(), std::make_pair(static_cast<DWORD>(REG_SZ), WithNul(c.written))) << "written all the same";
  }
  RegDeleteTreeA(HKEY_CURRENT_USER, kPath);
}

}  // namespace
