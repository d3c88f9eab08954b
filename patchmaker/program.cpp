#include "patchmaker/program.h"

#include <iterator>

#include "host/binding.h"
#include "patchmaker/globals.h"
#include "patchmaker/main_window.h"

namespace patchmaker {
namespace {

// The program calls commands 5 and 4 through these entries only.
const CommandFunction kHostEntries[] = {&host::decodebin_stub, &host::encodebin_stub};

const LibraryInfo kCryptoRecord =
    host::CryptoLibraryRecord(kHostEntries, static_cast<std::int32_t>(std::size(kHostEntries)));

// Places 0 to 6 belong to the framework's own support libraries, which this
// build carries inside the host itself; they take no notifications.
const host::LinkedLibrary kLibraries[] = {
    {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {&kCryptoRecord},
};
static_assert(sizeof(kLibraries) / sizeof(kLibraries[0]) == kCryptoLibraryPlace + 1, "eight linked libraries");

void Start() {
  FreeGlobals();  // all empty, the loaded-entry table too
  host::AtProgramEnd(&FreeGlobals);
  host::Ui().LoadWindow(MainWindow());
}

const host::ProgramDescription kProgram = {kLibraries, kCryptoLibraryPlace + 1, &Start};

}  // namespace

const host::ProgramDescription& Program() { return kProgram; }
const LibraryInfo& CryptoLibraryRecord() { return kCryptoRecord; }

}  // namespace patchmaker
