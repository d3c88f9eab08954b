// Commands 8 and 9 on real temporary files, called as a host calls them: every
// row of the algorithm table that has a class, the lengths around the block
// and the 8192-byte chunk, the partial-block rule, the false answers, and the
// refusal to encrypt a file into itself.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crypto/block_modes.h"
#include "crypto/ciphers/rc5.h"
#include "crypto/ciphers/table.h"
#include "crypto/digests/sha1.h"
#include "crypto/file_io.h"
#include "crypto/library.h"
#include "tests/support/hex.h"
#include "tests/support/test_host.h"

namespace {

namespace fs = std::filesystem;
using crypto::Bytes;
using testing_support::IntArg;
using testing_support::RandomBytes;
using testing_support::TextArg;
using testing_support::ToHex;

// The key text every command call uses unless a test passes its own; OneCall, DoubleEncryptedZero
// and the nine-byte trace derive their expected bytes from it too.
constexpr char kKey[] = "file key text";

// Each test gets its own directory under the system temp folder, named with a random number, and
// removes it with everything in it when the test ends.
class FileCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qelmar_file_commands_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload keeps remove_all from throwing; a removal that fails is not
    // reported.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Truncating means a shorter file written over a longer one leaves no old tail behind. The
  // ASSERT below, inside a helper, ends only this helper and not the calling test.
  static void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << path;
  }
  // A file that cannot be opened reads as empty, since the stream yields no characters.
  static Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  // The command's logical answer: -1 (all bits) for true, 0 for false.
  static bool Run(CommandFunction f, const std::string& source, const std::string& destination,
                  std::int32_t algorithm, const char* key = kKey) {
    // Arguments go in the order the commands take them: source path, destination path, key text,
    // algorithm number. The c_str pointers stay valid because both strings outlive the call.
    CommandArg args[4] = {TextArg(source.c_str()), TextArg(destination.c_str()), TextArg(key), IntArg(algorithm)};
    CommandResult r;
    // Zeroed first so the reserved field checked below is only nonzero if the command wrote it.
    std::memset(&r, 0, sizeof r);
    f(&r, 4, args);
    EXPECT_TRUE(r.value == 0 || r.value == 0xFFFFFFFFu) << std::hex << r.value;
    EXPECT_EQ(r.reserved, 0u);
    return r.value != 0;
  }
  bool Encode(const std::string& s, const std::string& d, std::int32_t a, const char* key = kKey) {
    return Run(&crypto::encodefile, s, d, a, key);
  }
  bool Decode(const std::string& s, const std::string& d, std::int32_t a, const char* key = kKey) {
    return Run(&crypto::decodefile, s, d, a, key);
  }

  fs::path dir_;
};

// A table row that has a cipher class; `block` picks the lengths tried around the block edge.
struct Row {
  std::int32_t number;
  const char* name;
  const crypto::CipherClass* cls;
  std::size_t block;  // bytes; a stream cipher is given 8 for the length choice
};

// Whatever rows have a class at the moment: each joins as soon as it is added.
std::vector<Row> RowsWithClass() {
  std::vector<Row> rows;
  const crypto::CipherEntry* table = crypto::CipherTable();
  // Rows with a null cipher are skipped. A 64-bit block gives 8 bytes and a 128-bit block 16; a
  // block size of 0 or less (a stream cipher) is given 8.
  for (int i = 0; i < crypto::kCipherCount; ++i) {
    const auto& e = table[i];
    if (e.cipher == nullptr) continue;
    rows.push_back({e.number, e.name, e.cipher, e.cipher->block_bits > 0 ? e.cipher->block_bits / 8u : 8u});
  }
  return rows;
}

// One EncryptBytes call over all the data on a cipher keyed as the commands
// key it: the file, chunk after chunk, must chain to exactly this.
Bytes OneCall(const crypto::CipherClass& cls, const Bytes& data) {
  std::unique_ptr<crypto::Cipher> c(cls.create(nullptr));
  c->InitFromText(kKey, crypto::Sha1::kClass);
  Bytes out(data.size());
  // The whole buffer in one call is the reference; the file commands work in 8192-byte chunks, so
  // matching it shows the chaining state carries across chunk boundaries.
  c->EncryptBytes(data.data(), out.data(), static_cast<std::uint32_t>(data.size()));
  return out;
}

TEST_F(FileCommandsTest, EveryRowRoundTripsAtEveryLength) {
  const auto rows = RowsWithClass();
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.number) + " " + row.name);
    const std::size_t b = row.block;
    // Lengths sit around the block (1, b-1, b, b+1; for an 8-byte block: 7, 8, 9), around the
    // chunk (8191 to 8193), and across many chunks (100000).
    for (std::size_t n : {std::size_t{1}, b - 1, b, b + 1, std::size_t{8191}, std::size_t{8192}, std::size_t{8193},
                          std::size_t{100000}}) {
      SCOPED_TRACE("length " + std::to_string(n));
      // The seed n + 1000 * number gives each row and length its own data.
      const Bytes plain = RandomBytes(n, static_cast<std::uint32_t>(n + 1000 * row.number));
      const std::string p = Path("plain"), e = Path("encrypted"), d = Path("decrypted");
      WriteFile(p, plain);
      ASSERT_TRUE(Encode(p, e, row.number));
      const Bytes encrypted = ReadFile(e);
      ASSERT_EQ(encrypted.size(), n) << "no header, no padding";
      EXPECT_EQ(ToHex(encrypted), ToHex(OneCall(*row.cls, plain))) << "chunks chain as one call";
      // Below 8 bytes, random output equal to its input is too likely to assert against; from 8
      // bytes up a match is negligible.
      if (n >= 8) {
        EXPECT_NE(encrypted, plain);
      }
      ASSERT_TRUE(Decode(e, d, row.number));
      EXPECT_EQ(ToHex(ReadFile(d)), ToHex(plain));
      EXPECT_EQ(ReadFile(p), plain) << "the source is only read";
    }
  }
}

// An empty source answers false. The 100-byte destination is still expected to end up existing and
// emptied to 0 bytes, for encoding and decoding alike.
TEST_F(FileCommandsTest, EmptySourceAnswersFalseAndLeavesAnEmptyDestination) {
  for (const Row& row : RowsWithClass()) {
    SCOPED_TRACE(row.name);
    WriteFile(Path("empty"), {});
    WriteFile(Path("out"), Bytes(100, 7));
    EXPECT_FALSE(Encode(Path("empty"), Path("out"), row.number));
    ASSERT_TRUE(fs::exists(Path("out")));
    EXPECT_EQ(fs::file_size(Path("out")), 0u);
    WriteFile(Path("out"), Bytes(100, 7));
    EXPECT_FALSE(Decode(Path("empty"), Path("out"), row.number));
    EXPECT_EQ(fs::file_size(Path("out")), 0u);
  }
}

// 50000 bytes of 0xAA must shrink to the 20 bytes written; decoding back shows no old bytes mixed
// in.
TEST_F(FileCommandsTest, AnExistingDestinationIsEmptiedFirst) {
  const Bytes plain = RandomBytes(20, 1);
  WriteFile(Path("plain"), plain);
  WriteFile(Path("out"), Bytes(50000, 0xAA));
  ASSERT_TRUE(Encode(Path("plain"), Path("out"), 14));
  EXPECT_EQ(fs::file_size(Path("out")), 20u);
  ASSERT_TRUE(Decode(Path("out"), Path("back"), 14));
  EXPECT_EQ(ReadFile(Path("back")), plain);
}

// E(E(0)) under the key the commands derive: SHA-1 of the key text, and the IV
// E(0) made explicitly rather than through InitFromText.
Bytes DoubleEncryptedZero(crypto::BlockCipher& c, std::uint32_t key_bits) {
  crypto::Sha1 sha;
  sha.StartDigest();
  sha.AddText(kKey);
  std::uint8_t digest[20];
  sha.FinishDigest(digest);
  // The block size comes from the cipher itself, e.g. 64 bits gives 8 zero bytes; the two in-place
  // EncryptBlock calls turn them into E(E(0)).
  const std::size_t b = static_cast<std::size_t>(c.BlockBits()) / 8;
  Bytes block(b, 0);
  c.SetKey(digest, key_bits, block.data());
  c.EncryptBlock(block.data(), block.data());
  c.EncryptBlock(block.data(), block.data());
  return block;
}

// Algorithm 14 is checked against an Rc5 keyed with 160 bits, the full SHA-1 digest; five bytes
// are less than its 8-byte block, so the whole file is one partial block.
TEST_F(FileCommandsTest, AFileShorterThanABlockIsXoredWithTheDoubleEncryptedZeroBlock) {
  const Bytes plain = {0x48, 0x65, 0x6C, 0x6C, 0x6F};
  crypto::Rc5 rc5;
  const Bytes pad = DoubleEncryptedZero(rc5, 160);
  Bytes expected = plain;
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] ^= pad[i];
  WriteFile(Path("five"), plain);
  ASSERT_TRUE(Encode(Path("five"), Path("enc"), 14));
  EXPECT_EQ(ToHex(ReadFile(Path("enc"))), ToHex(expected));
  // Both directions treat a lone partial block alike.
  ASSERT_TRUE(Decode(Path("five"), Path("dec"), 14));
  // Decoding gives the very same bytes: the pad E(E(0)) depends only on the key, never on the
  // data, so the XOR is its own inverse.
  EXPECT_EQ(ToHex(ReadFile(Path("dec"))), ToHex(expected));
}

// Same rule for every block row, with key bits from KeyBitsFromSha1 for that class; b-1 bytes is
// the longest file that is still entirely a partial block.
TEST_F(FileCommandsTest, EveryBlockRowXorsAShortFileWithTheDoubleEncryptedZeroBlock) {
  for (const Row& row : RowsWithClass()) {
    if (row.cls->block_bits <= 0) continue;
    SCOPED_TRACE(row.name);
    std::unique_ptr<crypto::Cipher> c(row.cls->create(nullptr));
    // The cast must succeed for every row with block_bits above 0, so DoubleEncryptedZero can call
    // SetKey and EncryptBlock.
    auto* block_cipher = dynamic_cast<crypto::BlockCipher*>(c.get());
    ASSERT_NE(block_cipher, nullptr);
    const Bytes pad = DoubleEncryptedZero(*block_cipher, static_cast<std::uint32_t>(crypto::KeyBitsFromSha1(*row.cls)));
    const Bytes plain = RandomBytes(row.block - 1, 5);
    Bytes expected = plain;
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] ^= pad[i];
    WriteFile(Path("short"), plain);
    ASSERT_TRUE(Encode(Path("short"), Path("enc"), row.number));
    EXPECT_EQ(ToHex(ReadFile(Path("enc"))), ToHex(expected));
  }
}

TEST_F(FileCommandsTest, ANineByteFileEndsWithAOneBytePartialBlock) {
  // One full CBC block, then CV := E(C1) for the last byte.
  const Bytes plain = RandomBytes(9, 3);
  WriteFile(Path("nine"), plain);
  ASSERT_TRUE(Encode(Path("nine"), Path("enc"), 14));
  const Bytes enc = ReadFile(Path("enc"));
  ASSERT_EQ(enc.size(), 9u);
  crypto::Rc5 rc5;
  rc5.InitFromText(kKey, crypto::Sha1::kClass);
  // iv starts as eight zeros and is encrypted once to E(0); then C1 = E(P1 xor E(0)), and the
  // ninth byte is P9 xor the first byte of E(C1).
  Bytes iv(8, 0), cv(8);
  rc5.EncryptBlock(iv.data(), iv.data());
  Bytes c1(plain.begin(), plain.begin() + 8);
  for (int i = 0; i < 8; ++i) c1[i] ^= iv[i];
  rc5.EncryptBlock(c1.data(), c1.data());
  EXPECT_EQ(ToHex(Bytes(enc.begin(), enc.begin() + 8)), ToHex(c1));
  rc5.EncryptBlock(c1.data(), cv.data());
  EXPECT_EQ(enc[8], static_cast<std::uint8_t>(plain[8] ^ cv[0]));
}

// Algorithm 16 under another key still answers true and keeps the length, 1000 bytes, with other
// contents: a wrong key is not detected.
TEST_F(FileCommandsTest, AWrongKeyGivesOtherBytesOfTheSameLength) {
  const Bytes plain = RandomBytes(1000, 9);
  WriteFile(Path("plain"), plain);
  ASSERT_TRUE(Encode(Path("plain"), Path("enc"), 16));
  ASSERT_TRUE(Decode(Path("enc"), Path("dec"), 16, "another key"));
  const Bytes wrong = ReadFile(Path("dec"));
  EXPECT_EQ(wrong.size(), plain.size());
  EXPECT_NE(wrong, plain);
  // The empty key text is a key like any other.
  ASSERT_TRUE(Encode(Path("plain"), Path("enc"), 16, ""));
  ASSERT_TRUE(Decode(Path("enc"), Path("dec"), 16, ""));
  EXPECT_EQ(ReadFile(Path("dec")), plain);
}

// Each case runs both commands, and "out" must not exist afterwards; the test expects algorithm
// numbers 0, 21 and -1 to select nothing.
TEST_F(FileCommandsTest, BadSourcesAndAlgorithmsAnswerFalseWithoutCreatingTheDestination) {
  WriteFile(Path("plain"), RandomBytes(100, 4));
  fs::create_directories(dir_ / "a directory");
  struct Case {
    const char* name;
    std::string source;
    std::int32_t algorithm;
  };
  const Case cases[] = {
      {"missing source", Path("missing"), 14},
      {"directory source", Path("a directory"), 14},
      {"empty source path", "", 14},
      {"algorithm 0", Path("plain"), 0},
      {"algorithm 21", Path("plain"), 21},
      {"algorithm -1", Path("plain"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Encode(c.source, Path("out"), c.algorithm));
    EXPECT_FALSE(Decode(c.source, Path("out"), c.algorithm));
    EXPECT_FALSE(fs::exists(Path("out")));
  }
  // Rows without a class yet select nothing either.
  const crypto::CipherEntry* table = crypto::CipherTable();
  for (int i = 0; i < crypto::kCipherCount; ++i) {
    if (table[i].cipher != nullptr) continue;
    EXPECT_FALSE(Encode(Path("plain"), Path("out"), table[i].number)) << table[i].name;
    EXPECT_FALSE(fs::exists(Path("out")));
  }
}

// Three destinations that cannot be opened for writing: a path under a missing folder, an existing
// directory, and the empty path; the directory must still be a directory.
TEST_F(FileCommandsTest, ADestinationThatCannotBeCreatedAnswersFalse) {
  WriteFile(Path("plain"), RandomBytes(100, 4));
  EXPECT_FALSE(Encode(Path("plain"), Path("no such dir") + "/out", 14));
  fs::create_directories(dir_ / "a directory");
  EXPECT_FALSE(Encode(Path("plain"), Path("a directory"), 14));
  EXPECT_FALSE(Encode(Path("plain"), "", 14));
  EXPECT_TRUE(fs::is_directory(dir_ / "a directory"));
}

TEST_F(FileCommandsTest, AFailingDiskAnswersFalseAndLeavesWhatWasWritten) {
  constexpr std::uint64_t kChunk = crypto::kStreamChunk;
  // With 8192-byte chunks n is 24676: three whole chunks and a 100-byte tail.
  const std::size_t n = 3 * kChunk + 100;
  WriteFile(Path("plain"), RandomBytes(n, 12));
  // What each command writes when nothing fails.
  ASSERT_TRUE(Encode(Path("plain"), Path("encrypted"), 14));
  ASSERT_TRUE(Decode(Path("plain"), Path("decrypted"), 14));
  // whole[1] is what decoding the plain file gives; any input decodes, so it serves as the
  // reference for the decode runs.
  const Bytes whole[2] = {ReadFile(Path("encrypted")), ReadFile(Path("decrypted"))};
  const auto expect_false = [&](std::size_t kept) {
    for (int d = 0; d < 2; ++d) {
      SCOPED_TRACE(d == 0 ? "encodefile" : "decodefile");
      EXPECT_FALSE(d == 0 ? Encode(Path("plain"), Path("out"), 14) : Decode(Path("plain"), Path("out"), 14));
      EXPECT_EQ(ToHex(ReadFile(Path("out"))), ToHex(Bytes(whole[d].begin(), whole[d].begin() + kept)));
    }
  };
  // A bad byte in the first chunk, at the edges of one and in the last: the
  // chunks before it are written, and the part read is no success.
  for (std::uint64_t bad : {std::uint64_t{0}, std::uint64_t{1}, kChunk - 1, kChunk, std::uint64_t{n - 1}}) {
    SCOPED_TRACE(testing::Message() << "bad byte at " << bad);
    crypto::ReadFaultForTests fault(bad);
    // Only whole chunks before the bad byte stay: a bad byte at 8191 keeps 0 bytes, at 8192 keeps
    // 8192, at n-1 keeps 24576.
    expect_false(static_cast<std::size_t>(bad / kChunk * kChunk));
  }
  // A disk that fills as the destination is flushed or closed: every write
  // went through, and still the file may not be whole.
  for (auto step : {crypto::CloseFaultForTests::Step::kFlush, crypto::CloseFaultForTests::Step::kClose}) {
    SCOPED_TRACE(step == crypto::CloseFaultForTests::Step::kFlush ? "flush fails" : "close fails");
    crypto::CloseFaultForTests fault(step);
    // All n bytes were written, yet a failed flush or close must still answer false.
    expect_false(n);
  }
}

// The null device takes every write and keeps nothing; both commands must answer true.
TEST_F(FileCommandsTest, ADeviceThatKeepsNothingToFlushIsADestinationLikeAFile) {
  WriteFile(Path("plain"), RandomBytes(100, 4));
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  EXPECT_TRUE(Encode(Path("plain"), device, 14));
  EXPECT_TRUE(Decode(Path("plain"), device, 14));
}

// Each spelling of the same file is refused as destination, and also with the two paths swapped;
// the 20000 bytes must be unchanged after every attempt.
TEST_F(FileCommandsTest, TheSameFileAsDestinationIsRefusedAndLeftUnchanged) {
  const Bytes plain = RandomBytes(20000, 6);
  WriteFile(Path("self"), plain);
  fs::create_directories(dir_ / "sub");
  std::vector<std::pair<const char*, std::string>> spellings = {
      {"the same text", Path("self")},
      {"through \".\" and \"..\"", (dir_ / "sub" / ".." / "." / "self").string()},
  };
  std::error_code ec;
  fs::create_hard_link(Path("self"), Path("hard link"), ec);
  // A link is only tried when the file system lets one be made; if creation fails, that spelling
  // is left out rather than failing the test.
  if (!ec) spellings.push_back({"a hard link", Path("hard link")});
#ifdef _WIN32
  // Windows paths ignore case, so "SELF" names the same file.
  std::string upper = Path("SELF");
  spellings.push_back({"another case", upper});
#else
  fs::create_symlink(Path("self"), Path("symbolic link"), ec);
  if (!ec) spellings.push_back({"a symbolic link", Path("symbolic link")});
#endif
  for (const auto& [what, destination] : spellings) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(Encode(Path("self"), destination, 14));
    EXPECT_FALSE(Decode(Path("self"), destination, 16));
    EXPECT_FALSE(Encode(destination, Path("self"), 14));
    EXPECT_EQ(ReadFile(Path("self")), plain) << "the file is left as it was";
  }
  // A different file beside it is still fine.
  EXPECT_TRUE(Encode(Path("self"), Path("other"), 14));
}

}  // namespace
