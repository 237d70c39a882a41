// MD5 texts and AES text encryption.
#include <cstring>
#include <string>
#include <vector>

#include "tarnic/CRijndael.h"
#include "tarnic/Log.h"
#include "tarnic/Md5.h"
#include "tarnic/SUtil.h"

// Produces MD5 digests of text, and encrypts text to upper-case hex and back. EncryptionString
// takes the UTF-8 bytes with their terminating zero through the cipher in 16-byte blocks and
// writes each as 32 hex digits; DecryptionString reads groups of 32 digits and drops the zero
// fill. Both directions need the same key, chain and key length.
CString SUtil::GetHashValue(CStringA text) { return CString::FromUtf8(tarnic::Md5::HexDigest(text.str())); }

void SUtil::Char2Hex(unsigned char ch, char* hex3) {
  static const char* kHex = "0123456789ABCDEF";
  hex3[0] = kHex[ch >> 4];
  hex3[1] = kHex[ch & 15];
  hex3[2] = '\0';
}

// Each Char2Hex call also writes a terminator, which the next pair overwrites, so `hex` needs 2 *
// count + 1 characters.
void SUtil::CharStr2HexStr(const unsigned char* bytes, char* hex, int count) {
  if (count > 16) count = 16;  // the output holds 33 characters
  if (count < 0) count = 0;
  for (int i = 0; i < count; ++i) Char2Hex(bytes[i], hex + 2 * i);
  hex[2 * count] = '\0';
}

// "4F" gives 4, then 4 * 16 + 15 = 79; "4f" stops at 4.
void SUtil::Hex2Char(const char* hex2, unsigned char& ch) {
  ch = 0;
  for (int i = 0; i < 2; ++i) {
    char c = hex2[i];
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return;  // lower-case letters included: the value so far stands
    ch = static_cast<unsigned char>(ch * 16 + v);
  }
}

// Unlike CharStr2HexStr this sets no limit: `hex` must hold 2 * count characters and `bytes` must
// have room for count.
void SUtil::HexStr2CharStr(const char* hex, unsigned char* bytes, int count) {
  for (int i = 0; i < count; ++i) Hex2Char(hex + 2 * i, bytes[i]);
}

void SUtil::EncryptionString(CString text, CString& result, const char* key, const char* chain, int keyLength) {
  _Log(1, L"SUtil::EncryptionString", __LINE__, L"+");
  std::string bytes = text.ToUtf8();
  const size_t n = bytes.size() + 1;  // with the terminating zero
  // Zero-filled so that the last block is padded. A 15-byte text has n = 16 and encrypts one
  // block; 16 bytes make n = 17 and two blocks.
  std::vector<char> buffer((n / 16 + 1) * 16, '\0');
  std::memcpy(buffer.data(), bytes.c_str(), n);
  CRijndael aes;
  aes.MakeKey(key, chain, keyLength, 16);
  std::string hex;
  // Nothing to encrypt for the empty text: only its terminator is there.
  if (n > 1) {
    for (size_t offset = 0; offset < n; offset += 16) {
      char out[16];
      aes.EncryptBlock(buffer.data() + offset, out);
      char digits[33];
      CharStr2HexStr(reinterpret_cast<const unsigned char*>(out), digits, 16);
      hex += digits;
    }
  }
  result = CString::FromUtf8(hex);
  _Log(1, L"SUtil::EncryptionString", __LINE__, L"-");
}

void SUtil::DecryptionString(CString hexText, CString& result, const char* key, const char* chain, int keyLength) {
  _Log(1, L"SUtil::DecryptionString", __LINE__, L"+");
  std::string hex = hexText.ToUtf8();
  CRijndael aes;
  aes.MakeKey(key, chain, keyLength, 16);
  std::string plain;
  // An incomplete last group has no defined meaning: it is left out.
  for (size_t at = 0; at + 32 <= hex.size(); at += 32) {
    unsigned char block[16];
    HexStr2CharStr(hex.c_str() + at, block, 16);
    char out[17] = {};
    aes.DecryptBlock(reinterpret_cast<const char*>(block), out);
    // Each block is cut at its first zero, which removes the terminator and padding; a full block
    // keeps all 16 bytes.
    plain += std::string(out, strnlen(out, 16));
  }
  result = CString::FromUtf8(plain);
  _Log(1, L"SUtil::DecryptionString", __LINE__, L"-");
}
