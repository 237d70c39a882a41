/*
 * Checks the hashing, AES and hex helpers against published vectors and against OpenSSL as an
 * independent reference. Expected values are written as hex text, which two small helpers convert
 * to and from raw bytes. The MD5 and AES classes are tested directly first, then through the SUtil
 * wrappers that work on strings. The last tests pin the text format of the encrypted output and
 * the odd cases of the hex conversions, which callers may rely on.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <random>
#include <stdexcept>
#include <string>

#include "tarnic/CRijndael.h"
#include "tarnic/Md5.h"
#include "tarnic/SUtil.h"

namespace {

// Writes the high half of each byte first and in lower case, so 0x4F becomes "4f". The comparisons
// are case-sensitive, so results in upper case need converting before they are matched with this.
std::string Hex(const unsigned char* p, size_t n) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 15];
  }
  return out;
}

// Reads two digits at a time, so "0011" gives the bytes 0x00 and 0x11. An odd last digit is
// dropped.
std::string Bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

TEST(Md5Test, RfcSuite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(tarnic::Md5::HexDigest(in), want) << in;
    // The string wrapper must give the same lower-case digest as the class.
    EXPECT_EQ(SUtil::GetHashValue(CStringA(in)), CString::FromUtf8(want));
  }
}

TEST(Md5Test, AgreesWithOpenSslAcrossBlockBoundariesAndSplitUpdates) {
  // The fixed seed makes the data and the piece sizes the same on each run, so a failure can be
  // repeated.
  std::mt19937 rng(1);
  // MD5 padding adds one marker byte and eight length bytes. 55 bytes is therefore the longest
  // input that fits one 64-byte block (55 + 1 + 8 = 64), and 56 spills into a second; 119 and 120
  // are the same edge one block later.
  for (size_t len : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u, 100000u}) {
    std::string data(len, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    unsigned char ref[EVP_MAX_MD_SIZE];
    unsigned refLen = 0;
    EVP_Digest(data.data(), data.size(), ref, &refLen, EVP_md5(), nullptr);
    // Fed in uneven pieces, as a stream would be.
    tarnic::Md5 md5;
    for (size_t at = 0; at < len;) {
      // Pieces are 1 to 97 bytes long, cut to what is left. They are never empty, so the loop
      // ends, and they fall on both sides of the 64-byte block size, so partly filled and overfull
      // buffers both occur.
      size_t piece = std::min<size_t>(len - at, 1 + rng() % 97);
      md5.Update(data.data() + at, piece);
      at += piece;
    }
    auto digest = md5.Final();
    EXPECT_EQ(Hex(digest.data(), 16), Hex(ref, refLen)) << len;
  }
}

TEST(AesTest, FipsVectorsForEveryKeyLength) {
  const std::string plain = Bytes("00112233445566778899aabbccddeeff");
  const std::tuple<std::string, std::string, int> cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089", 14},
  };
  for (const auto& [key, cipher, rounds] : cases) {
    CRijndael aes;
    std::string k = Bytes(key);
    aes.MakeKey(k.data(), std::string(16, '\0').data(), static_cast<int>(k.size()), 16);
    // The round count is the key length in 32-bit words plus 6: 16 bytes give 4 + 6 = 10, 24 give
    // 12 and 32 give 14.
    EXPECT_EQ(aes.GetRounds(), rounds);
    char out[16], back[16];
    aes.EncryptBlock(plain.data(), out);
    EXPECT_EQ(Hex(reinterpret_cast<unsigned char*>(out), 16), cipher);
    aes.DecryptBlock(out, back);
    EXPECT_EQ(std::string(back, 16), plain);
  }
}

TEST(AesTest, KeySetUpAndUseRefuseBadInput) {
  CRijndael aes;
  char block[16] = {}, out[16];
  // EXPECT_THROW cannot look at the message, so the inner handler checks it and throws again for
  // the outer check to see.
  EXPECT_THROW(
      {
        try {
          aes.EncryptBlock(block, out);
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "Object not Initialized");
          throw;
        }
      },
      std::exception);
  try {
    aes.MakeKey(nullptr, block, 16, 16);
    // Reached just when MakeKey returns without throwing; it records a failure, which the handler
    // below does not catch.
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Empty key");
  }
  try {
    // AES keys are 16, 24 or 32 bytes long. The buffer holds 16, so the length has to be refused
    // before the key is read.
    aes.MakeKey(block, block, 20, 16);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Incorrect key length");
  }
  CString result;
  // The wrapper must let the key length error through to its caller.
  EXPECT_THROW(SUtil::EncryptionString(L"x", result, block, block, 17), std::exception);
}

TEST(AesTest, TextEncryptionMatchesOpenSslEcbAndRoundTrips) {
  const char key[] = "0123456789abcdef0123456789abcdef";
  const char chain[16] = {};
  // The second value is the number of hex digits, two per byte. Fifteen bytes fill one block and
  // give 32 digits, but sixteen bytes take a second block and give 64. The last text is nine UTF-8
  // bytes, so it fits one block.
  const std::pair<const wchar_t*, int> cases[] = {
      {L"", 0}, {L"fifteen chars!!", 32}, {L"sixteen chars!!!", 64}, {L"caf\u00e9 \u4e2d", 32}};
  for (const auto& [text, digits] : cases) {
    CString hex, back;
    SUtil::EncryptionString(text, hex, key, chain, 32);
    EXPECT_EQ(hex.GetLength(), digits) << CString(text);
    SUtil::DecryptionString(hex, back, key, chain, 32);
    EXPECT_EQ(back, CString(text));
    if (digits == 0) continue;
    // The same bytes through OpenSSL's AES-256-ECB without padding.
    std::string bytes = CString(text).ToUtf8();
    // Zero-filled to whole blocks. For 15 bytes the formula gives 32, which the resize below cuts
    // to the expected 16; for 16 bytes it gives 32 and stays there.
    std::string buffer((bytes.size() + 1) / 16 * 16 + 16, '\0');
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    buffer.resize(static_cast<size_t>(digits / 2));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key), nullptr);
    // With padding off and whole blocks as input, the update call delivers the complete output, so
    // no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string out(buffer.size() + 16, '\0');
    int n = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, reinterpret_cast<const unsigned char*>(buffer.data()), static_cast<int>(buffer.size()));
    EVP_CIPHER_CTX_free(ctx);
    CString expected = CString::FromUtf8(Hex(reinterpret_cast<unsigned char*>(out.data()), static_cast<size_t>(n)));
    expected.MakeUpper();
    EXPECT_EQ(hex, expected);
  }
  // An incomplete last group is left out rather than read past its end.
  CString hex, back;
  SUtil::EncryptionString(L"sixteen chars!!!", hex, key, chain, 32);
  // 40 digits are one full block of 32 and a quarter of the next. ECB blocks do not depend on each
  // other, so the first one still decrypts to the full sixteen characters.
  SUtil::DecryptionString(hex.Left(40), back, key, chain, 32);
  EXPECT_EQ(back, L"sixteen chars!!!");
}

TEST(HexTest, ConversionsKeepTheirQuirks) {
  // A value that none of the conversions below gives, so an untouched output would show.
  unsigned char v = 0xEE;
  SUtil::Hex2Char("4f", v);
  EXPECT_EQ(v, 4);  // a lower-case letter ends the pair
  SUtil::Hex2Char("A7", v);
  EXPECT_EQ(v, 0xA7);
  char hex3[3];
  SUtil::Char2Hex(0x0B, hex3);
  EXPECT_STREQ(hex3, "0B");
  unsigned char bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>(i);
  // Room for 32 digits and a terminator, that is 16 bytes, so the last four of the 20 input bytes
  // are dropped.
  char out[33];
  SUtil::CharStr2HexStr(bytes, out, 20);  // clamped to what the output holds
  EXPECT_EQ(std::string(out), "000102030405060708090A0B0C0D0E0F");
  unsigned char parsed[3];
  SUtil::HexStr2CharStr("0A10FF", parsed, 3);
  EXPECT_EQ(parsed[0], 0x0A);
  EXPECT_EQ(parsed[2], 0xFF);
}

}  // namespace
