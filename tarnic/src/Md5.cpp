/*
 * Computes MD5 digests over input that may arrive in pieces of arbitrary length. Update collects
 * bytes into 64-byte blocks and runs each full one through Transform, which mixes it into the four
 * state words. Final feeds the padding and message length through Update as well, so it changes
 * the state, and the object needs a Reset before it can hash another message. HexDigest runs the
 * whole sequence on a local object.
 */
#include "tarnic/Md5.h"

#include <cstring>

namespace tarnic {
namespace {

constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// One row per round of sixteen steps. The amounts lie between 4 and 23, which keeps both shifts in
// Rotl below the word width.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Needs n from 1 to 31, since n = 0 would shift by 32, which is undefined here. Rotl(0x80000001,
// 4) is 0x10 | 0x8 = 0x18.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

Md5::Md5() { Reset(); }

void Md5::Reset() {
  m_state[0] = 0x67452301;
  m_state[1] = 0xefcdab89;
  m_state[2] = 0x98badcfe;
  m_state[3] = 0x10325476;
  // Update derives the buffer's fill level from this count, so zero also empties m_buffer.
  m_bits = 0;
}

void Md5::Transform(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Built byte by byte, so the result depends neither on the host's byte order nor on the
    // alignment of block: 01 02 03 04 gives 0x04030201.
    x[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
           (static_cast<uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
  }
  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  // The 64 steps written out: a loop with a per-round switch runs at half
  // the speed.
#define OLVO_MD5_STEP(F, w, x_, y, z, i, g) \
  w = x_ + Rotl(w + F(x_, y, z) + kT[i] + x[g], kShift[i])
#define OLVO_F(b_, c_, d_) (((b_) & (c_)) | (~(b_) & (d_)))
#define OLVO_G(b_, c_, d_) (((d_) & (b_)) | (~(d_) & (c_)))
#define OLVO_H(b_, c_, d_) ((b_) ^ (c_) ^ (d_))
#define OLVO_I(b_, c_, d_) ((c_) ^ ((b_) | ~(d_)))
// The variables change roles instead of values being moved; after four steps each name is back in
// its place.
#define OLVO_ROUND(F, i0, g0, g1, g2, g3)                   \
  OLVO_MD5_STEP(F, a, b, c, d, i0 + 0, g0);                 \
  OLVO_MD5_STEP(F, d, a, b, c, i0 + 1, g1);                 \
  OLVO_MD5_STEP(F, c, d, a, b, i0 + 2, g2);                 \
  OLVO_MD5_STEP(F, b, c, d, a, i0 + 3, g3)
  OLVO_ROUND(OLVO_F, 0, 0, 1, 2, 3);
  OLVO_ROUND(OLVO_F, 4, 4, 5, 6, 7);
  OLVO_ROUND(OLVO_F, 8, 8, 9, 10, 11);
  OLVO_ROUND(OLVO_F, 12, 12, 13, 14, 15);
  // Word order for step i is (5i + 1) mod 16 here, (3i + 5) mod 16 from step 32 and 7i mod 16 from
  // step 48.
  OLVO_ROUND(OLVO_G, 16, 1, 6, 11, 0);
  OLVO_ROUND(OLVO_G, 20, 5, 10, 15, 4);
  OLVO_ROUND(OLVO_G, 24, 9, 14, 3, 8);
  OLVO_ROUND(OLVO_G, 28, 13, 2, 7, 12);
  OLVO_ROUND(OLVO_H, 32, 5, 8, 11, 14);
  OLVO_ROUND(OLVO_H, 36, 1, 4, 7, 10);
  OLVO_ROUND(OLVO_H, 40, 13, 0, 3, 6);
  OLVO_ROUND(OLVO_H, 44, 9, 12, 15, 2);
  OLVO_ROUND(OLVO_I, 48, 0, 7, 14, 5);
  OLVO_ROUND(OLVO_I, 52, 12, 3, 10, 1);
  OLVO_ROUND(OLVO_I, 56, 8, 15, 6, 13);
  OLVO_ROUND(OLVO_I, 60, 4, 11, 2, 9);
#undef OLVO_ROUND
#undef OLVO_I
#undef OLVO_H
#undef OLVO_G
#undef OLVO_F
#undef OLVO_MD5_STEP
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void Md5::Update(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  // Must be read before m_bits grows: after 70 bytes it is 560, and 70 & 63 leaves 6 bytes
  // waiting.
  size_t have = static_cast<size_t>((m_bits >> 3) & 63);
  m_bits += static_cast<uint64_t>(length) << 3;
  if (have) {
    size_t take = 64 - have < length ? 64 - have : length;
    std::memcpy(m_buffer + have, p, take);
    p += take;
    length -= take;
    if (have + take < 64) return;
    Transform(m_buffer);
  }
  for (; length >= 64; p += 64, length -= 64) Transform(p);
  if (length) std::memcpy(m_buffer, p, length);
}

std::array<uint8_t, 16> Md5::Final() {
  // Saved first, because the padding passed to Update is counted in m_bits too.
  uint64_t bits = m_bits;
  static const uint8_t kPad[64] = {0x80};
  size_t have = static_cast<size_t>((bits >> 3) & 63);
  // Fills up to 56 bytes modulo 64, leaving room for the length: 3 waiting bytes take 53, while 60
  // take 60 and spill into another block. The result is 1 to 64, so kPad suffices.
  Update(kPad, have < 56 ? 56 - have : 120 - have);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
  Update(length, 8);
  std::array<uint8_t, 16> digest;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest[static_cast<size_t>(i * 4 + j)] = static_cast<uint8_t>(m_state[i] >> (8 * j));
  }
  return digest;
}

std::string Md5::HexDigest(std::string_view bytes) {
  Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : md5.Final()) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace tarnic
