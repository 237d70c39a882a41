#pragma once
// MD5 message digest (RFC 1321). Used for the crash report's hash texts,
// not for security. Construction, Update and Final touch only the object's
// own members, so the crash handler can use one on its stack; HexDigest
// allocates.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnic {

class Md5 {
 public:
  Md5();
  void Update(const void* data, size_t length);
  std::array<uint8_t, 16> Final();  // the object must be Reset before reuse
  void Reset();

  // Lower-case hexadecimal digest of `bytes`.
  static std::string HexDigest(std::string_view bytes);

 private:
  void Transform(const uint8_t* block);

  uint32_t m_state[4];
  uint64_t m_bits = 0;  // message length so far, in bits
  uint8_t m_buffer[64];
};

}  // namespace tarnic
