#pragma once
// The AES block cipher (128-bit blocks; 128, 192 or 256-bit keys), one
// block at a time. Misuse is refused by throwing std::invalid_argument or
// std::logic_error with the texts "Empty key", "Incorrect key length",
// "Incorrect block length" and "Object not Initialized".
#include <cstdint>

class CRijndael {
 public:
  CRijndael() = default;
  virtual ~CRijndael();
  CRijndael(const CRijndael&) = delete;
  CRijndael& operator=(const CRijndael&) = delete;

  // `key` holds keyLength bytes; `chain` 16 bytes (kept, unused by the
  // single-block operations).
  void MakeKey(const char* key, const char* chain, int keyLength = 16, int blockSize = 16);
  void EncryptBlock(const char* in, char* out) const;
  void DecryptBlock(const char* in, char* out) const;

  int GetKeyLength() const { return m_keyLength; }
  int GetRounds() const { return m_rounds; }

 private:
  bool m_initialised = false;
  int m_keyLength = 0;
  int m_blockSize = 16;
  int m_rounds = 0;
  uint8_t m_chain[16] = {};
  uint8_t m_roundKeys[15][16] = {};  // rounds + 1 keys of 16 bytes
};
