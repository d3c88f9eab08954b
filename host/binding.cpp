/*
 * Binds the cryptography library on the first notify call and keeps the result in one process-wide
 * Binding record: the library instance, a copy of up to 18 command entries, the library's notify
 * function and whether detach has run. The stubs and BoundCommand read that table afterwards, so a
 * notify call must come first. DispatchCommand runs an entry on a zeroed result. TakeText and
 * TakeBytes copy the block a command returns and then free it.
 */
#include "host/binding.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "crypto/library.h"
#include "host/process.h"

namespace host {
namespace {

constexpr int kSlots = 18;

// Written on the window thread at start-up, before any worker exists, and only
// read afterwards.
struct Binding {
  void* instance = nullptr;
  CommandFunction table[kSlots] = {};
  NotifyFunction library_notify = nullptr;
  bool detached = false;
};
Binding g_binding;

void DefaultFatalBox(const std::string& caption, const std::string& text) { ShowErrorBox(caption, text); }
FatalBox g_fatal_box = &DefaultFatalBox;
HostHeap g_heap = &std::malloc;

}  // namespace

std::intptr_t CRYPTO_CALL cryptolib_notify(std::uint32_t message, std::intptr_t p1, std::intptr_t p2) {
  Binding& b = g_binding;
  if (b.instance == nullptr) {
    b.instance = ProgramInstance();
    LibraryEntry(b.instance, 1, nullptr);
    const LibraryInfo* info = GetLibraryInfo();
    // Clamps to the table's size. A library reporting 20 commands fills slots 0 to 17. One
    // reporting 3 leaves slots 3 to 17 null, and BoundCommand answers null for them.
    const int count = info->command_count < kSlots ? info->command_count : kSlots;
    for (int i = 0; i < count; ++i) b.table[i] = info->command_functions[i];
    b.library_notify = info->notify;
    // The message that triggered binding is still forwarded, so the library sees it too.
    return b.library_notify(message, p1, p2);
  }
  if (message == 6) {
    const std::intptr_t answer = b.library_notify(6, p1, p2);
    // The flag makes detach run once even if message 6 arrives again; every message is still
    // forwarded.
    if (!b.detached) {
      b.detached = true;
      LibraryEntry(b.instance, 0, nullptr);
    }
    return answer;
  }
  return b.library_notify(message, p1, p2);
}

void CRYPTO_CALL encodebin_stub(CommandResult* result, std::int32_t argc, CommandArg* args) {
  // Calls the slot without a check, so it is valid only after binding has filled slot 4 (slot 5
  // for decodebin).
  g_binding.table[4](result, argc, args);
}

void CRYPTO_CALL decodebin_stub(CommandResult* result, std::int32_t argc, CommandArg* args) {
  g_binding.table[5](result, argc, args);
}

CommandResult DispatchCommand(CommandFunction entry, int /*library_index*/, CommandArg* args, std::int32_t count) {
  CommandResult result;
  // Zeroing means a field the entry leaves unset reads as 0. For example, an untouched value makes
  // TakeText answer empty.
  std::memset(&result, 0, sizeof result);
  entry(&result, count, args);
  return result;
}

std::intptr_t CRYPTO_CALL HostCallback(std::uint32_t code, std::intptr_t p1, std::intptr_t /*p2*/) {
  if (code != kHostAllocate) return 0;
  // A block size is a signed 32-bit count: a negative one (or, natively, a
  // larger one) asks for no block the heap can give, not for a small one.
  constexpr std::intptr_t kLargestBlock = 0x7FFFFFFF;
  // A zero request asks the heap for 1 byte so it still gets an address. Requests of -1 or
  // 0x80000000 never reach the heap, and the null that results ends the program.
  void* block = p1 >= 0 && p1 <= kLargestBlock ? g_heap(p1 > 0 ? static_cast<std::size_t>(p1) : 1) : nullptr;
  if (block == nullptr) FatalRuntimeError("分配 " + std::to_string(p1) + " 字节内存失败!");
  return reinterpret_cast<std::intptr_t>(block);
}

void FreeHostMemory(const void* block) { std::free(const_cast<void*>(block)); }

std::string TakeText(const CommandResult& result) {
  // The value field carries the address of a NUL-terminated text.
  const auto* text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(result.value));
  if (text == nullptr) return {};
  std::string s(text);
  FreeHostMemory(text);
  return s;
}

std::string TakeBytes(const CommandResult& result) {
  const auto* block = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(result.value));
  if (block == nullptr) return {};
  std::int32_t dims, n;
  // The block starts with a 32-bit dimension count and a 32-bit element count; the bytes begin at
  // kByteArrayHeader. With dims 1 and n 3, three bytes are copied. Any other header gives an empty
  // string, and the block is still freed.
  std::memcpy(&dims, block, 4);
  std::memcpy(&n, block + 4, 4);
  std::string s;
  if (dims == 1 && n > 0) s.assign(reinterpret_cast<const char*>(block + crypto::kByteArrayHeader), static_cast<std::size_t>(n));
  FreeHostMemory(block);
  return s;
}

// Null restores the default, so g_fatal_box is never null when FatalRuntimeError calls it.
void SetFatalBox(FatalBox box) { g_fatal_box = box != nullptr ? box : &DefaultFatalBox; }
void SetHostHeap(HostHeap heap) { g_heap = heap != nullptr ? heap : &std::malloc; }

void FatalRuntimeError(const std::string& message) {
  g_fatal_box("错误", "运行时出错!\r\n\r\n错误信息：" + message + "\r\n");
  std::exit(-1);
}

CommandFunction BoundCommand(int slot) {
  return slot >= 0 && slot < kSlots ? g_binding.table[slot] : nullptr;
}
bool LibraryBound() { return g_binding.instance != nullptr; }
bool LibraryDetached() { return g_binding.detached; }

void ResetBindingForTests() {
  // Detaches an attached library first, as message 6 would, before clearing every field.
  if (g_binding.instance != nullptr && !g_binding.detached) LibraryEntry(g_binding.instance, 0, nullptr);
  g_binding = Binding{};
}

LibraryInfo CryptoLibraryRecord(const CommandFunction* entries, std::int32_t count) {
  LibraryInfo r{};
  r.format = 20000101;
  r.guid = crypto::kLibraryGuid;
  r.major_version = 1;
  r.minor_version = 1;
  r.host_major = 3;
  r.host_minor = 0;
  r.core_major = 3;
  r.core_minor = 0;
  r.display_name = crypto::kLibraryName;
  r.language = 1;
  r.data_type_count = 0;
  r.command_count = count;
  r.command_functions = entries;
  r.notify = &cryptolib_notify;
  return r;
}

}  // namespace host
