// The programs' two kinds of data, both held in std::string so that one moves
// into the other without a copy:
// - a text: GBK (code page 936) bytes; lengths and positions count bytes, and
//   nothing decodes it except where the Win32 host hands it to the system;
// - a byte string: counted bytes held by value (a file's bytes, a zlib
//   stream). The library's own byte arrays are crypto::Bytes, a vector.
#pragma once

#include <string>

namespace host {

using GbkText = std::string;
using ByteString = std::string;

}  // namespace host
