/*
 * Implements the AES block cipher for single 16-byte blocks with keys of 16, 24 or 32 bytes.
 * MakeKey must run first: it expands the key into m_roundKeys, which EncryptBlock and DecryptBlock
 * then apply in opposite orders; both throw std::logic_error before that. They work on a local
 * copy of the block, so input and output may be the same buffer. The substitution tables are
 * computed on first use and shared by all objects.
 */
#include "tarnic/CRijndael.h"

#include <cstring>
#include <stdexcept>

namespace {

// Doubles a value in GF(2^8); a bit shifted out is folded back with 0x1b, so 0xae becomes 0x5c ^
// 0x1b = 0x47.
uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

// Shift-and-add with XOR as addition: for b = 3 the result is a ^ XTime(a).
uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

// The S-box from its definition (multiplicative inverse in GF(2^8) then the
// affine map), computed once; typing the table by hand invites errors.
struct Boxes {
  uint8_t sbox[256];
  uint8_t inverse[256];
  Boxes() {
    for (int x = 0; x < 256; ++x) {
      uint8_t inv = 0;
      // Zero has no inverse and keeps 0, which makes sbox[0] 0x63.
      if (x) {
        for (int y = 1; y < 256; ++y) {
          if (Mul(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
            inv = static_cast<uint8_t>(y);
            break;
          }
        }
      }
      uint8_t s = inv;
      // XORs in the inverse rotated left by 1 to 4 bits. For x = 1 this gives 0x1f, and with 0x63
      // the entry is 0x7c.
      for (int i = 1; i < 5; ++i) s ^= static_cast<uint8_t>((inv << i) | (inv >> (8 - i)));
      s ^= 0x63;
      sbox[x] = s;
      inverse[s] = static_cast<uint8_t>(x);
    }
  }
};

const Boxes& GetBoxes() {
  static const Boxes boxes;
  return boxes;
}

// XOR undoes itself, so encryption and decryption share this step.
void AddRoundKey(uint8_t* state, const uint8_t* key) {
  for (int i = 0; i < 16; ++i) state[i] ^= key[i];
}

// State bytes are column-major: state[c * 4 + r].
void ShiftRows(uint8_t* s, bool inverse) {
  uint8_t t[16];
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      // Row r moves by r columns. Adding 4 keeps the index from going negative: c = 0, r = 1 reads
      // from column 3.
      int from = inverse ? ((c - r + 4) % 4) : ((c + r) % 4);
      t[c * 4 + r] = s[from * 4 + r];
    }
  }
  std::memcpy(s, t, 16);
}

void MixColumns(uint8_t* s, bool inverse) {
  for (int c = 0; c < 4; ++c) {
    uint8_t* col = s + c * 4;
    // All four inputs are saved first because the column is overwritten in place.
    uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
    if (!inverse) {
      col[0] = static_cast<uint8_t>(Mul(a0, 2) ^ Mul(a1, 3) ^ a2 ^ a3);
      col[1] = static_cast<uint8_t>(a0 ^ Mul(a1, 2) ^ Mul(a2, 3) ^ a3);
      col[2] = static_cast<uint8_t>(a0 ^ a1 ^ Mul(a2, 2) ^ Mul(a3, 3));
      col[3] = static_cast<uint8_t>(Mul(a0, 3) ^ a1 ^ a2 ^ Mul(a3, 2));
    } else {
      col[0] = static_cast<uint8_t>(Mul(a0, 14) ^ Mul(a1, 11) ^ Mul(a2, 13) ^ Mul(a3, 9));
      col[1] = static_cast<uint8_t>(Mul(a0, 9) ^ Mul(a1, 14) ^ Mul(a2, 11) ^ Mul(a3, 13));
      col[2] = static_cast<uint8_t>(Mul(a0, 13) ^ Mul(a1, 9) ^ Mul(a2, 14) ^ Mul(a3, 11));
      col[3] = static_cast<uint8_t>(Mul(a0, 11) ^ Mul(a1, 13) ^ Mul(a2, 9) ^ Mul(a3, 14));
    }
  }
}

}  // namespace

CRijndael::~CRijndael() {
  // Key material does not outlive the object.
  volatile uint8_t* p = &m_roundKeys[0][0];
  // Writing through a volatile pointer keeps the compiler from dropping these stores as dead.
  for (size_t i = 0; i < sizeof m_roundKeys; ++i) p[i] = 0;
}

// Arguments are checked before any member changes, so a rejected call leaves an earlier key in
// place. A null chain is stored as zeros.
void CRijndael::MakeKey(const char* key, const char* chain, int keyLength, int blockSize) {
  if (!key) throw std::invalid_argument("Empty key");
  if (keyLength != 16 && keyLength != 24 && keyLength != 32) throw std::invalid_argument("Incorrect key length");
  if (blockSize != 16) throw std::invalid_argument("Incorrect block length");
  const Boxes& b = GetBoxes();
  m_keyLength = keyLength;
  m_blockSize = blockSize;
  m_rounds = keyLength == 16 ? 10 : keyLength == 24 ? 12 : 14;
  if (chain) std::memcpy(m_chain, chain, 16);
  else std::memset(m_chain, 0, 16);

  // Key expansion in 32-bit words.
  const int nk = keyLength / 4;
  const int total = 4 * (m_rounds + 1);
  // 60 words is the largest case: 4 * (14 + 1) for a 32-byte key.
  uint8_t w[60][4];
  for (int i = 0; i < nk; ++i) std::memcpy(w[i], key + 4 * i, 4);
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint8_t t[4];
    std::memcpy(t, w[i - 1], 4);
    if (i % nk == 0) {
      // t[0] is overwritten first but is still needed for t[3] in this one-byte rotation.
      uint8_t first = t[0];
      t[0] = static_cast<uint8_t>(b.sbox[t[1]] ^ rcon);
      t[1] = b.sbox[t[2]];
      t[2] = b.sbox[t[3]];
      t[3] = b.sbox[first];
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      // This extra substitution happens just for 32-byte keys, where nk is 8.
      for (auto& v : t) v = b.sbox[v];
    }
    for (int j = 0; j < 4; ++j) w[i][j] = static_cast<uint8_t>(w[i - nk][j] ^ t[j]);
  }
  for (int r = 0; r <= m_rounds; ++r) std::memcpy(m_roundKeys[r], w[r * 4], 16);
  m_initialised = true;
}

void CRijndael::EncryptBlock(const char* in, char* out) const {
  if (!m_initialised) throw std::logic_error("Object not Initialized");
  const Boxes& b = GetBoxes();
  uint8_t s[16];
  std::memcpy(s, in, 16);
  AddRoundKey(s, m_roundKeys[0]);
  for (int round = 1; round <= m_rounds; ++round) {
    for (auto& v : s) v = b.sbox[v];
    ShiftRows(s, false);
    // The last round leaves out the column mixing.
    if (round != m_rounds) MixColumns(s, false);
    AddRoundKey(s, m_roundKeys[round]);
  }
  std::memcpy(out, s, 16);
}

void CRijndael::DecryptBlock(const char* in, char* out) const {
  if (!m_initialised) throw std::logic_error("Object not Initialized");
  const Boxes& b = GetBoxes();
  uint8_t s[16];
  std::memcpy(s, in, 16);
  AddRoundKey(s, m_roundKeys[m_rounds]);
  for (int round = m_rounds - 1; round >= 0; --round) {
    ShiftRows(s, true);
    for (auto& v : s) v = b.inverse[v];
    // The key is removed before the columns are unmixed; swapping the two would need transformed
    // round keys. Round 0 has no mixing to undo, as encryption starts with a bare key addition.
    AddRoundKey(s, m_roundKeys[round]);
    if (round != 0) MixColumns(s, true);
  }
  std::memcpy(out, s, 16);
}
