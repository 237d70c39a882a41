// The installer signature: what the signing tool writes, and which files the
// check lets through.
#include "updater/InstallerSignature.h"
#include "updater/testing/SigningKeys.h"

#include <fcntl.h>
#include <unistd.h>

#include <olvo/testing/Files.h>
#include <olvo/testing/TempFolder.h>

#include <functional>
#include <memory>

namespace olvo::updater {
namespace {

using testing::KeyPair;

KeyPair MakeKey(const char* curve = "P-256") { return testing::MakeKeyPair(curve); }

// Made once and shared: a file signed in one call has to match the trusted key fetched in another.
const KeyPair& Signer() {
  static const KeyPair key = MakeKey();
  return key;
}
// A sound key that the tests leave off the trusted list, unless a test adds it on purpose.
const KeyPair& Stranger() {
  static const KeyPair key = MakeKey();
  return key;
}

// Gives the same bytes on each call. The cases below rely on that when they use Payload().size()
// to find where the trailer starts in a copy signed earlier.
std::string Payload() {
  std::string bytes;
  // More than one read chunk, and not a multiple of it.
  for (int i = 0; bytes.size() < (3u << 20) + 17; ++i) bytes += "installer line " + std::to_string(i) + "\n";
  return bytes;
}

// Writes the bytes, signs the file in place and returns the result. The signed file stays in the
// folder under `name`, which lets a test go on working with it.
std::string SignedCopy(const olvotest::TempFolder& folder, const std::string& name, const std::string& bytes,
                       const KeyPair& key) {
  std::string path = folder / name;
  olvotest::WriteFile(path, bytes);
  std::string error;
  EXPECT_TRUE(AppendSignature(path, key.privatePem, &error)) << error;
  return olvotest::ReadFile(path);
}

struct FileCase {
  const char* name;
  // Makes the file's bytes in `folder`.
  std::function<std::string(const olvotest::TempFolder&)> make;
  SignatureStatus expected;
};

// GoogleTest finds this overload by argument type and prints the case's name in place of a dump of
// the object's bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class SignatureFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(SignatureFileTest, OnlyTheUntouchedFileSignedByATrustedKeyPasses) {
  olvotest::TempFolder folder("signature");
  std::string path = folder / "installer.run";
  ASSERT_TRUE(olvotest::WriteFile(path, GetParam().make(folder)));
  TrustedKeys keys({Signer().publicPem});
  EXPECT_EQ(keys.VerifyFile(path), GetParam().expected);
}

// Turns over the lowest bit of one byte. The length stays the same, so the trailer is still found
// and only the signature can fail.
std::string FlipAt(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

// The damage falls into two groups. Where the trailer is still well formed, the result is
// Mismatch; payload size + 10 lies inside the signature, which follows the payload directly. Where
// the trailer cannot be read, it is NoTrailer: in "length_beyond_file" the length bytes 00 00 01
// 00 announce 256 bytes of signature in a file of 12 bytes, and "length_zero" announces none.
INSTANTIATE_TEST_SUITE_P(
    Files, SignatureFileTest,
    ::testing::Values(
        FileCase{"good", [](auto& f) { return SignedCopy(f, "s", Payload(), Signer()); }, SignatureStatus::Verified},
        FileCase{"empty_payload_signed", [](auto& f) { return SignedCopy(f, "s", "", Signer()); },
                 SignatureStatus::Verified},
        FileCase{"first_byte_changed", [](auto& f) { return FlipAt(SignedCopy(f, "s", Payload(), Signer()), 0); },
                 SignatureStatus::Mismatch},
        FileCase{"middle_byte_changed",
                 [](auto& f) { return FlipAt(SignedCopy(f, "s", Payload(), Signer()), Payload().size() / 2); },
                 SignatureStatus::Mismatch},
        FileCase{"signature_byte_changed",
                 [](auto& f) { return FlipAt(SignedCopy(f, "s", Payload(), Signer()), Payload().size() + 10); },
                 SignatureStatus::Mismatch},
        FileCase{"byte_appended_to_payload",
                 [](auto& f) {
                   // The extra byte goes between payload and trailer. The trailer stays whole at
                   // the end of the file, so the check gets as far as comparing the signature.
                   std::string good = SignedCopy(f, "s", Payload(), Signer());
                   return Payload() + "x" + good.substr(Payload().size());
                 },
                 SignatureStatus::Mismatch},
        FileCase{"no_trailer", [](auto&) { return Payload(); }, SignatureStatus::NoTrailer},
        FileCase{"truncated_trailer",
                 [](auto& f) {
                   // Cutting three bytes takes the end of the magic, so the file no longer counts
                   // as signed at all.
                   std::string good = SignedCopy(f, "s", Payload(), Signer());
                   return good.substr(0, good.size() - 3);
                 },
                 SignatureStatus::NoTrailer},
        FileCase{"length_beyond_file",
                 [](auto&) { return std::string("\x00\x00\x01\x00", 4) + std::string(kSignatureMagic, 8); },
                 SignatureStatus::NoTrailer},
        FileCase{"length_zero",
                 [](auto&) { return Payload() + std::string(4, '\0') + std::string(kSignatureMagic, 8); },
                 SignatureStatus::NoTrailer},
        FileCase{"another_key", [](auto& f) { return SignedCopy(f, "s", Payload(), Stranger()); },
                 SignatureStatus::Mismatch},
        FileCase{"empty_file", [](auto&) { return std::string(); }, SignatureStatus::NoTrailer}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignatureKeys, AnyKeyOfTheListVerifiesSoAKeyCanBeReplaced) {
  olvotest::TempFolder folder("signature");
  std::string path = folder / "installer.run";
  olvotest::WriteFile(path, SignedCopy(folder, "s", Payload(), Stranger()));
  // The signing key stands second in the list, so a match must not depend on the first key. During
  // a change of keys both can be listed.
  EXPECT_EQ(TrustedKeys({Signer().publicPem, Stranger().publicPem}).VerifyFile(path), SignatureStatus::Verified);
  EXPECT_EQ(TrustedKeys({Signer().publicPem}).VerifyFile(path), SignatureStatus::Mismatch);
  // An empty list has its own status, distinct from a signature that matches none of the listed
  // keys.
  EXPECT_EQ(TrustedKeys().VerifyFile(path), SignatureStatus::UnknownKey);
}

TEST(SignatureKeys, KeysThatAreNotP256PublicKeysAreLeftOutAndReported) {
  std::vector<std::string> errors;
  // Three entries are refused: plain text, a PEM block cut off after 40 characters, and a public
  // key on another curve. The good key comes last, which shows that a refused entry does not stop
  // the rest from being read.
  TrustedKeys keys({"not a key", Signer().privatePem.substr(0, 40), MakeKey("P-384").publicPem, Signer().publicPem},
                   &errors);
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ(errors.size(), 3u);
}

TEST(SignatureFiles, UnreadableFilesAreReadErrors) {
  olvotest::TempFolder folder("signature");
  TrustedKeys keys({Signer().publicPem});
  EXPECT_EQ(keys.VerifyFile(folder / "missing"), SignatureStatus::ReadError);
  // A folder exists but is not a regular file, so it gives the same status as a missing path.
  EXPECT_EQ(keys.VerifyFile(folder.Path()), SignatureStatus::ReadError);
  // A link is not followed: the file checked is the one at the path itself.
  std::string good = folder / "good.run";
  // The link's target is correctly signed, so a check that followed the link would return Verified
  // and the test would notice.
  olvotest::WriteFile(good, SignedCopy(folder, "s", Payload(), Signer()));
  ASSERT_EQ(::symlink(good.c_str(), (folder / "link.run").c_str()), 0);
  EXPECT_EQ(keys.VerifyFile(folder / "link.run"), SignatureStatus::ReadError);
}

TEST(SignatureFiles, TheCheckLeavesTheDescriptorsOffsetAlone) {
  olvotest::TempFolder folder("signature");
  std::string path = folder / "good.run";
  olvotest::WriteFile(path, SignedCopy(folder, "s", "payload", Signer()));
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The offset is moved off 0 first, so that both a check that reads onwards from it and one that
  // rewinds afterwards would show up below.
  ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
  EXPECT_EQ(TrustedKeys({Signer().publicPem}).VerifyFd(fd), SignatureStatus::Verified);
  // Seeking by 0 from the current position changes nothing and returns the offset.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3);
  ::close(fd);
}

TEST(SignatureSigning, ASignedFileIsRefusedAndABadKeyChangesNothing) {
  olvotest::TempFolder folder("signature");
  std::string path = folder / "installer.run";
  // Signs under the same name as `path`, so the file on disk is already signed when the second
  // attempt comes.
  std::string signedBytes = SignedCopy(folder, "installer.run", Payload(), Signer());
  std::string error;
  EXPECT_FALSE(AppendSignature(path, Signer().privatePem, &error));
  EXPECT_NE(error.find("already signed"), std::string::npos) << error;
  // The refusal must leave the file byte for byte as it was, without a second trailer.
  EXPECT_EQ(olvotest::ReadFile(path), signedBytes);

  std::string plain = folder / "plain.run";
  olvotest::WriteFile(plain, "payload");
  // A public key cannot sign, and a private key on P-384 is refused as well.
  EXPECT_FALSE(AppendSignature(plain, Signer().publicPem, &error));
  EXPECT_FALSE(AppendSignature(plain, MakeKey("P-384").privatePem, &error));
  EXPECT_FALSE(AppendSignature(folder / "missing", Signer().privatePem, &error));
  // Compared after the failed attempts, so a trailer left half written by either bad key would be
  // seen here.
  EXPECT_EQ(olvotest::ReadFile(plain), "payload");
}

TEST(SignatureSigning, TheTrailerIsTheDerSignatureItsLengthAndTheMagic) {
  olvotest::TempFolder folder("signature");
  std::string bytes = SignedCopy(folder, "s", "payload", Signer());
  ASSERT_GT(bytes.size(), 7 + kTrailerFixedLength);
  EXPECT_EQ(bytes.substr(0, 7), "payload");
  EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string(kSignatureMagic, 8));
  // The fixed part is the last 12 bytes: four for the length, then the eight of the magic.
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[bytes.size() - 12 + i]); };
  // The length is stored with its highest byte first: 00 00 00 47 would be 71.
  std::size_t length = (std::size_t{at(0)} << 24) | (std::size_t{at(1)} << 16) | (std::size_t{at(2)} << 8) | at(3);
  // The parts must fill the file exactly. With a signature of 71 bytes that is 7 + 71 + 12 = 90.
  EXPECT_EQ(7 + length + kTrailerFixedLength, bytes.size());
  EXPECT_EQ(static_cast<unsigned char>(bytes[7]), 0x30);  // a DER SEQUENCE
}

TEST(SignatureKeys, TheTestKeyIsBuiltInOnlyWhenTheBuildAsksForIt) {
  std::string testKey = olvotest::ReadFile(OLVO_TEST_KEY_DIR "/public.pem");
  std::vector<std::string> builtIn = BuiltInTrustedKeyPems();
  // The key is compared as whole PEM text. A key file that could not be read gives an empty text,
  // which must not count as built in.
  bool trusted = std::find(builtIn.begin(), builtIn.end(), testKey) != builtIn.end() && !testKey.empty();
  EXPECT_EQ(trusted, static_cast<bool>(OLVO_HAS_TEST_KEY));
  std::vector<std::string> errors;
  // TrustedKeys leaves out keys it cannot use, so equal counts show that each built-in key was
  // accepted.
  EXPECT_EQ(TrustedKeys(builtIn, &errors).size(), builtIn.size());
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace olvo::updater
