// Rows and album pictures of music files on the PC: the row rules over
// property maps, the real reader on fixture files, the header scan for
// protected content, and the cover thumbnails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MediaFixtures.h"
#include "MediaProtection.h"
#include "core/SPcMediaInfo.h"
#include "framework/SImage.h"
#include "framework/SItemData.h"
#include "framework/SRenderingCore.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/CFileFormat.h"

namespace {

using Props = std::map<CString, CString>;

// An expected field: a text, an integer, or absent.
struct Field {
  // The kind decides what ExpectField compares: text for kText, value for kInt, and neither for
  // kAbsent, where the field must not be in the row at all.
  enum Kind { kText, kInt, kAbsent } kind;
  CString text;
  int value = 0;
};
Field Text(const wchar_t* t) { return {Field::kText, t, 0}; }
Field Int(int v) { return {Field::kInt, CString(), v}; }
Field Absent() { return {Field::kAbsent, CString(), 0}; }

// Compares one field of the row, its kind before its value, so a number stored as text fails too.
// The ASSERT lines keep a missing field from being dereferenced, but they leave only this helper:
// the calling test goes on with its next field.
void ExpectField(const SItem& row, const CString& name, const Field& want) {
  const SItemData* got = row.Find(name);
  switch (want.kind) {
    case Field::kAbsent:
      EXPECT_EQ(got, nullptr) << name.ToUtf8();
      break;
    case Field::kText:
      ASSERT_NE(got, nullptr) << name.ToUtf8();
      EXPECT_EQ(got->kind, SItemData::kText) << name.ToUtf8();
      EXPECT_EQ(got->text, want.text) << name.ToUtf8();
      break;
    case Field::kInt:
      ASSERT_NE(got, nullptr) << name.ToUtf8();
      EXPECT_EQ(got->kind, SItemData::kInt) << name.ToUtf8();
      EXPECT_EQ(got->value, want.value) << name.ToUtf8();
      break;
  }
}

// One property map and the row it must give. The expected map may name just the fields of
// interest, because fieldCount is the size of the whole row and so catches a field that nobody
// listed.
struct RowCase {
  const char* name;
  const wchar_t* path;  // never a real file: only the tags count
  Props properties;
  std::map<CString, Field> expected;
  size_t fieldCount;
};
// GoogleTest finds this by its name and signature and prints the case's name on a failure instead
// of the raw bytes of the struct.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class RowRulesTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowRulesTest, FieldsFollowTheRules) {
  const RowCase& c = GetParam();
  SItem row;
  // The path names no file, so the row gets no file fields and its size counts the accepted
  // properties alone.
  SPcMediaInfo::BuildRow(c.path, c.properties, row);
  for (const auto& [name, field] : c.expected) ExpectField(row, name, field);
  EXPECT_EQ(row.size(), c.fieldCount);
}

// A bitrate of "0" drops the field, so the count is 0, while "320" becomes the integer 320. A play
// length of "0" keeps its field with empty text, so the count stays 1, and "00:00" passes
// unchanged. Names match by exact case: of "Album", "Lyrics" and "album" one field is left. The
// last case gives fourteen known names and expects fourteen fields, though it compares the
// contents of three.
INSTANTIATE_TEST_SUITE_P(
    PropertyMaps, RowRulesTest,
    ::testing::Values(
        RowCase{"BitrateZeroGivesNoField", L"/nowhere/a.mp3", {{L"Bitrate", L"0"}}, {{L"Bitrate", Absent()}}, 0},
        RowCase{"Bitrate320IsAnInteger", L"/nowhere/a.mp3", {{L"Bitrate", L"320"}}, {{L"Bitrate", Int(320)}}, 1},
        RowCase{"PlayLengthZeroIsEmptyText", L"/nowhere/a.mp3", {{L"PlayLength", L"0"}},
                {{L"PlayLength", Text(L"")}}, 1},
        RowCase{"PlayLengthNothingReadStays", L"/nowhere/a.mp3", {{L"PlayLength", L"00:00"}},
                {{L"PlayLength", Text(L"00:00")}}, 1},
        RowCase{"TrackNumberLeavesAlbumAlone", L"/nowhere/a.mp3", {{L"TrackNo", L"7"}},
                {{L"TrackNo", Text(L"7")}, {L"Album", Absent()}}, 1},
        RowCase{"Mp4AudioKeepsPlayLength", L"/nowhere/a.m4a", {{L"PlayLength", L"03:45"}},
                {{L"PlayLength", Text(L"03:45")}}, 1},
        RowCase{"AacInCapitalsKeepsPlayLength", L"/nowhere/a.AAC", {{L"PlayLength", L"03:45"}},
                {{L"PlayLength", Text(L"03:45")}}, 1},
        RowCase{"Mp4KeepsPlayLength", L"/nowhere/a.mp4", {{L"PlayLength", L"03:45"}},
                {{L"PlayLength", Text(L"03:45")}}, 1},
        RowCase{"Mp4ZeroPlayLengthIsEmpty", L"/nowhere/a.mp4", {{L"PlayLength", L"0"}},
                {{L"PlayLength", Text(L"")}}, 1},
        RowCase{"UnknownNamesAreIgnored", L"/nowhere/a.mp3",
                {{L"Album", L"Blue"}, {L"Lyrics", L"la"}, {L"album", L"lower"}},
                {{L"Album", Text(L"Blue")}, {L"Lyrics", Absent()}, {L"album", Absent()}}, 1},
        RowCase{"EveryTextNameOnce",
                L"/nowhere/a.mp3",
                {{L"Album", L"A"},
                 {L"AlbumArtist", L"AA"},
                 {L"AlbumID", L"ID"},
                 {L"Artist", L"R"},
                 {L"Composer", L"C"},
                 {L"FileTypeString", L"MP3"},
                 {L"Genre", L"G"},
                 {L"Rating", L"5"},
                 {L"Title", L"T"},
                 {L"TrackNo", L"3"},
                 {L"URL", L"u"},
                 {L"Year", L"1999"},
                 {L"Bitrate", L"128"},
                 {L"PlayLength", L"01:02"}},
                {{L"Year", Text(L"1999")}, {L"Bitrate", Int(128)}, {L"FileTypeString", Text(L"MP3")}},
                14}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// The MP4 family really is the format the table names 0x1000020: the rule
// above is not vacuous.
TEST(RowRulesTest, Mp4FamilyHasTheMp4AudioFormatId) {
  // No files are made for these names, so the answer has to come from the ending alone. "a.AAC"
  // shows that its case does not matter.
  for (const wchar_t* name : {L"a.m4a", L"a.AAC", L"a.mp4", L"a.m4v", L"a.3ga"}) {
    EXPECT_EQ(CFileFormat::RetrieveFileCodecType(name), 0x1000020) << CString(name).ToUtf8();
  }
}

class PcRowFileTest : public ::testing::Test {
 protected:
  // Returns the full path inside the fixture's folder, which lives as long as the test. A failed
  // write is reported here, but the test still goes on with the path.
  std::string Write(const std::string& name, const fixtures::Bytes& bytes) {
    const std::string path = m_dir / name;
    EXPECT_TRUE(fixtures::WriteFile(path, bytes));
    return path;
  }
  olvotest::TempFolder m_dir{"pc-rows"};
};

TEST_F(PcRowFileTest, Mp3GivesFileFieldsAndTags) {
  // The length is in seconds: 225 = 3 * 60 + 45, which the row must show as "03:45". The artist
  // goes in as the UTF-8 bytes C3 AB and must come back as the single character U+00EB.
  const fixtures::Bytes song = fixtures::MakeMp3("Blue Hour", "Zo\xC3\xAB Tarn", 225);
  const std::string path = Write("song.mp3", song);
  SItem row;
  SPcMediaInfo::CreateItemFromFile(CString::FromUtf8(path), row);
  ExpectField(row, L"FilePath", Text(CString::FromUtf8(path)));
  ExpectField(row, L"FileName", Text(L"song.mp3"));
  ExpectField(row, L"Album", Text(L"Blue Hour"));
  ExpectField(row, L"Artist", Text(L"Zo\u00EB Tarn"));
  ExpectField(row, L"PlayLength", Text(L"03:45"));
  ExpectField(row, L"Drmproperty", Absent());
  // The size is read from value64, not from the int value that ExpectField compares, so these
  // fields are checked by hand, each after a null check.
  ASSERT_NE(row.Find(L"FileSize"), nullptr);
  EXPECT_EQ(row.Find(L"FileSize")->value64, song.size());
  ASSERT_NE(row.Find(L"DateModified"), nullptr);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The row holds the modification time in whole seconds, the same number stat gives. For
  // DateAdded the test asks only that the field is there.
  EXPECT_EQ(row.Find(L"DateModified")->value64, static_cast<UINT64>(st.st_mtime));
  EXPECT_NE(row.Find(L"DateAdded"), nullptr);
}

TEST_F(PcRowFileTest, RelativePathIsMadeAbsolute) {
  Write("song.mp3", fixtures::MakeMp3("A", "B", 10));
  // Relative to the working directory of the test process, so the result depends on where the test
  // is run and may begin with several "..".
  const std::filesystem::path relative =
      std::filesystem::relative(std::filesystem::path(m_dir / "song.mp3"), std::filesystem::current_path());
  SItem row;
  SPcMediaInfo::CreateItemFromFile(CString::FromUtf8(relative.string()), row);
  ASSERT_NE(row.Find(L"FilePath"), nullptr);
  // Both sides are resolved first, since the row's path may still contain ".." or go through a
  // symbolic link and yet name the same file.
  EXPECT_EQ(std::filesystem::weakly_canonical(row.GetText(L"FilePath").ToUtf8()),
            std::filesystem::weakly_canonical(m_dir / "song.mp3"));
  // Needed beside the comparison above: weakly_canonical would resolve a path that was still
  // relative against the working directory, and the two sides would match all the same.
  EXPECT_TRUE(std::filesystem::path(row.GetText(L"FilePath").ToUtf8()).is_absolute());
}

TEST_F(PcRowFileTest, MissingPathGivesNoFileFieldsButKeepsTags) {
  SItem row;
  // The properties are handed in directly, so tags exist although no file does. The five file
  // fields must then be left out one and all, not filled with zeros or empty text.
  SPcMediaInfo::BuildRow(CString::FromUtf8(m_dir / "gone.mp3"), {{L"Album", L"Kept"}, {L"PlayLength", L"01:00"}},
                         row);
  for (const wchar_t* name : {L"FilePath", L"FileName", L"FileSize", L"DateModified", L"DateAdded"}) {
    ExpectField(row, name, Absent());
  }
  ExpectField(row, L"Album", Text(L"Kept"));
  ExpectField(row, L"PlayLength", Text(L"01:00"));
}

TEST_F(PcRowFileTest, FolderGivesNoFileFields) {
  // The folder carries a music file's ending, so neither the name nor the mere existence of the
  // path may be enough to make a row.
  std::filesystem::create_directory(m_dir / "album.mp3");
  SItem row;
  SPcMediaInfo::CreateItemFromFile(CString::FromUtf8(m_dir / "album.mp3"), row);
  EXPECT_TRUE(row.empty());
}

// The MP4 family keeps the reader's play length, like MP3.
TEST_F(PcRowFileTest, Mp4FamilyKeepsTheReadersPlayLength) {
  fixtures::Mp4Options options;
  // 65 seconds must read "01:05", with both parts padded to two digits. The same bytes are written
  // under three names, so only the ending differs between the rounds.
  options.seconds = 65;
  const fixtures::Bytes mp4 = fixtures::MakeMp4Audio(options);
  for (const char* name : {"a.m4a", "b.AAC", "c.mp4"}) {
    SItem row;
    SPcMediaInfo::CreateItemFromFile(CString::FromUtf8(Write(name, mp4)), row);
    ExpectField(row, L"PlayLength", Text(L"01:05"));
  }
}

// Variants of the protected fixtures, whole and damaged.
struct ProtectionCase {
  const char* name;
  const char* fileName;
  // A function rather than the bytes themselves, so that a fixture is built when its case runs and
  // not while the cases are being registered.
  std::function<fixtures::Bytes()> make;
  bool isProtected;
};
void PrintTo(const ProtectionCase& c, std::ostream* os) { *os << c.name; }

fixtures::Bytes ProtectedMp4() {
  fixtures::Mp4Options options;
  options.protectedEntry = true;
  return fixtures::MakeMp4Audio(options);
}
// The offset of the first box of the type (its size field).
size_t BoxAt(const fixtures::Bytes& b, const char* type) {
  // A box starts with a four-byte size followed by its four-letter type, so the search begins at 4
  // and steps back by 4: a type found at offset 44 gives 40. This is a plain byte search and not a
  // walk through the boxes, which is how it finds nested ones. A type that is not there fails the
  // test and gives 0.
  for (size_t i = 4; i + 4 <= b.size(); ++i) {
    if (std::memcmp(b.data() + i, type, 4) == 0) return i - 4;
  }
  ADD_FAILURE() << "no box " << type;
  return 0;
}
// Overwrites only the size field, most significant byte first: 0xFFFF is written as 00 00 FF FF.
// The contents and the length of the file stay as they were, so the box merely claims another
// size. The bytes are taken by value, which leaves the caller's copy whole.
fixtures::Bytes WithBoxSize(fixtures::Bytes b, const char* type, uint32_t size) {
  const size_t at = BoxAt(b, type);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  return b;
}
// The encryption object comes second, behind the file properties. A scan therefore has to step
// over the first object by its stated size to reach the second, and the damaged cases rely on
// that.
fixtures::Bytes EncryptedAsf(const char* guid) {
  return fixtures::MakeAsfHeader({fixtures::AsfObject(fixtures::kAsfFileProperties, fixtures::Bytes(80, 0)),
                                  fixtures::AsfObject(guid, fixtures::AsfContentEncryptionPayload())});
}
// Sets the 64-bit size of the ASF object that starts at `at`.
fixtures::Bytes WithAsfSize(fixtures::Bytes b, size_t at, uint64_t size) {
  // An ASF object starts with a 16-byte GUID, and its size follows with the least significant byte
  // first, the reverse of MP4. A size of 1 << 20 is written as 00 00 10 00 00 00 00 00.
  for (int i = 0; i < 8; ++i) b[at + 16 + i] = static_cast<uint8_t>(size >> (8 * i));
  return b;
}

class ProtectionTest : public ::testing::TestWithParam<ProtectionCase> {
 protected:
  olvotest::TempFolder m_dir{"protection"};
};

TEST_P(ProtectionTest, HeaderScan) {
  const ProtectionCase& c = GetParam();
  const std::string path = m_dir / c.fileName;
  ASSERT_TRUE(fixtures::WriteFile(path, c.make()));
  // Each case is checked twice, by the scan itself and by the row built from the same file.
  // Protection shows in the row as the integer 1; an unprotected file has no Drmproperty field at
  // all, not one with 0.
  EXPECT_EQ(olvo::core::IsProtectedContent(CString::FromUtf8(path)), c.isProtected);
  SItem row;
  SPcMediaInfo::CreateItemFromFile(CString::FromUtf8(path), row);
  ExpectField(row, L"Drmproperty", c.isProtected ? Int(1) : Absent());
}

// Just the three intact files with an encryption object or protection box count as protected;
// damaged ones must come out as unprotected. In the ASF cases offset 0 is the header object
// itself. Offset 30 is the first object in it, the file properties, since the header object's own
// fields take 30 bytes. A size of 0 there gives the scan no way forward, and 1 << 20 points past
// the header.
INSTANTIATE_TEST_SUITE_P(
    Containers, ProtectionTest,
    ::testing::Values(
        ProtectionCase{"AsfContentEncryption", "a.wma", [] { return EncryptedAsf(fixtures::kAsfContentEncryption); },
                       true},
        ProtectionCase{"AsfExtendedContentEncryption", "a.wma",
                       [] { return EncryptedAsf(fixtures::kAsfExtendedContentEncryption); }, true},
        ProtectionCase{"AsfPlain", "a.wma",
                       [] {
                         return fixtures::MakeAsfHeader(
                             {fixtures::AsfObject(fixtures::kAsfFileProperties, fixtures::Bytes(80, 0))});
                       },
                       false},
        ProtectionCase{"AsfObjectOfSizeZero", "a.wma",
                       [] { return WithAsfSize(EncryptedAsf(fixtures::kAsfContentEncryption), 30, 0); }, false},
        ProtectionCase{"AsfObjectPastTheHeader", "a.wma",
                       [] { return WithAsfSize(EncryptedAsf(fixtures::kAsfContentEncryption), 30, 1u << 20); },
                       false},
        ProtectionCase{"AsfHeaderPastTheFile", "a.wma",
                       [] { return WithAsfSize(EncryptedAsf(fixtures::kAsfContentEncryption), 0, 1ull << 40); },
                       false},
        ProtectionCase{"AsfTruncated", "a.wma",
                       [] {
                         fixtures::Bytes b = EncryptedAsf(fixtures::kAsfContentEncryption);
                         // The last 50 bytes are the head of the data object, so cutting 60 also
                         // takes 10 bytes off the header, which then claims more than the file
                         // holds.
                         b.resize(b.size() - 60);
                         return b;
                       },
                       false},
        ProtectionCase{"Mp4WithProtectionBox", "a.m4a", ProtectedMp4, true},
        ProtectionCase{"Mp4Plain", "a.m4a", [] { return fixtures::MakeMp4Audio(); }, false},
        ProtectionCase{"Mp4ProtectionBoxOfSizeZero", "a.m4a", [] { return WithBoxSize(ProtectedMp4(), "sinf", 0); },
                       false},
        ProtectionCase{"Mp4SampleTableSelfReferencing", "a.m4a",
                       [] {
                         // The sample descriptions claim the whole file.
                         const fixtures::Bytes b = ProtectedMp4();
                         // The box starts well inside the file, so a size equal to the whole
                         // file's length must run past the end.
                         return WithBoxSize(b, "stsd", static_cast<uint32_t>(b.size()));
                       },
                       false},
        ProtectionCase{"Mp4EntryPastItsTable", "a.m4a", [] { return WithBoxSize(ProtectedMp4(), "enca", 0xFFFF); },
                       false},
        ProtectionCase{"Mp4MovieBoxOfSizeZero", "a.m4a", [] { return WithBoxSize(ProtectedMp4(), "moov", 0); },
                       false},
        ProtectionCase{"Mp4Truncated", "a.m4a",
                       [] {
                         fixtures::Bytes b = ProtectedMp4();
                         // Keeps the four size bytes of the box and two letters of its type, so
                         // the file ends in the middle of the name "sinf".
                         b.resize(BoxAt(b, "sinf") + 6);
                         return b;
                       },
                       false},
        ProtectionCase{"Mp3", "a.mp3", [] { return fixtures::MakeMp3("A", "B", 10); }, false},
        ProtectionCase{"Empty", "a.m4a", [] { return fixtures::Bytes(); }, false}),
    [](const ::testing::TestParamInfo<ProtectionCase>& info) { return std::string(info.param.name); });

// Cut headers at every length: the scan reads nothing out of bounds (ASan)
// and marks none of them.
TEST(ProtectionBytesTest, EveryPrefixOfAProtectedHeaderIsUnmarked) {
  const fixtures::Bytes asf = EncryptedAsf(fixtures::kAsfContentEncryption);
  const size_t header = asf.size() - 50;  // without the data object's head
  for (size_t n = 0; n < header; ++n) {
    // Copied into a vector of exactly n bytes so that a read past the cut leaves the allocation,
    // where ASan reports it. A shorter length over the full buffer would hide such a read. With n
    // = 0 the pointer may even be null.
    std::vector<uint8_t> cut(asf.begin(), asf.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_FALSE(olvo::core::AsfHeaderIsProtected(cut.data(), cut.size())) << n;
  }
  // The counterpart to the loop: the complete header is marked, so the prefixes were unmarked
  // because of the cut and not because the fixture lacks protection.
  EXPECT_TRUE(olvo::core::AsfHeaderIsProtected(asf.data(), header));
  const fixtures::Bytes mp4 = ProtectedMp4();
  const size_t moov = BoxAt(mp4, "moov");
  // The box size is stored most significant byte first and includes the 8 bytes of size and type.
  // MovieBoxIsProtected is given the contents only, hence the + 8 on the start and the - 8 on the
  // length below.
  const size_t moovSize = (size_t{mp4[moov]} << 24) | (size_t{mp4[moov + 1]} << 16) | (size_t{mp4[moov + 2]} << 8) |
                          mp4[moov + 3];
  // Stops one byte short of the full contents, which the check after the loop expects to be
  // marked.
  for (size_t n = 0; n < moovSize - 8; ++n) {
    std::vector<uint8_t> cut(mp4.begin() + static_cast<ptrdiff_t>(moov + 8),
                             mp4.begin() + static_cast<ptrdiff_t>(moov + 8 + n));
    EXPECT_FALSE(olvo::core::MovieBoxIsProtected(cut.data(), cut.size())) << n;
  }
  EXPECT_TRUE(olvo::core::MovieBoxIsProtected(mp4.data() + moov + 8, moovSize - 8));
}

struct ThumbCase {
  const char* name;
  std::function<fixtures::Bytes()> make;
  const char* fileName;
  // The size of the thumbnail, not of the cover stored in the file.
  int width, height;  // 0: no picture
};
void PrintTo(const ThumbCase& c, std::ostream* os) { *os << c.name; }

// Puts the picture into a frame of its own and hands that to the MP3 fixture. The MIME text is not
// checked against the bytes, which lets a case label garbage as "image/png".
fixtures::Bytes Mp3WithCover(const fixtures::Bytes& picture, const char* mime) {
  fixtures::Bytes apic;
  fixtures::PutId3Picture(apic, mime, picture);
  return fixtures::MakeMp3("Album", "Artist", 30, 8, apic);
}
// The type is the number stored with the cover to tell its format: the cases pass 13 with JPEG
// data and 14 with PNG data.
fixtures::Bytes Mp4WithCover(const fixtures::Bytes& picture, uint32_t type) {
  fixtures::Mp4Options options;
  options.cover = picture;
  options.coverType = type;
  return fixtures::MakeMp4Audio(options);
}
// Keeps the first half, so the picture still begins like a real one and the decoder fails only
// partway through. Such a cover must give no thumbnail rather than a half-filled one.
fixtures::Bytes Truncated(fixtures::Bytes b) {
  b.resize(b.size() / 2);
  return b;
}

class ThumbnailTest : public ::testing::TestWithParam<ThumbCase> {
 protected:
  olvotest::TempFolder m_dir{"thumbs"};
};

TEST_P(ThumbnailTest, CoverFitsTheBox) {
  const ThumbCase& c = GetParam();
  const std::string path = m_dir / c.fileName;
  ASSERT_TRUE(fixtures::WriteFile(path, c.make()));
  // LoadThumbnail returns a plain pointer that the caller owns, so it goes straight into a
  // unique_ptr and is freed on the early return as well.
  std::unique_ptr<SImage> image(SPcMediaInfo::LoadThumbnail(CString::FromUtf8(path), 40, 40));
  if (c.width == 0) {
    EXPECT_EQ(image, nullptr);
    return;
  }
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), c.width);
  EXPECT_EQ(image->GetHeight(), c.height);
}

// The longer side is brought to 40 and the other follows in proportion: 300 x 150 is scaled by 40
// / 300 to 40 x 20, 150 x 300 becomes 20 x 40, and a square fills the box. The same wide picture
// is tried in MP3 and FLAC, so the container must not matter. Files without a cover, with a broken
// one or with no media in them give null.
INSTANTIATE_TEST_SUITE_P(
    Covers, ThumbnailTest,
    ::testing::Values(
        ThumbCase{"Id3SquarePng", [] { return Mp3WithCover(fixtures::EncodePicture(300, 300, "png"), "image/png"); },
                  "a.mp3", 40, 40},
        ThumbCase{"Id3WideJpeg", [] { return Mp3WithCover(fixtures::EncodePicture(300, 150, "jpeg"), "image/jpeg"); },
                  "a.mp3", 40, 20},
        ThumbCase{"FlacWidePng",
                  [] { return fixtures::MakeFlac(30, "image/png", fixtures::EncodePicture(300, 150, "png")); },
                  "a.flac", 40, 20},
        ThumbCase{"Mp4SquareJpeg", [] { return Mp4WithCover(fixtures::EncodePicture(300, 300, "jpeg"), 13); },
                  "a.m4a", 40, 40},
        ThumbCase{"Mp4TallPng", [] { return Mp4WithCover(fixtures::EncodePicture(150, 300, "png"), 14); }, "a.m4a",
                  20, 40},
        ThumbCase{"Mp3WithoutCover", [] { return fixtures::MakeMp3("A", "B", 30); }, "a.mp3", 0, 0},
        ThumbCase{"FlacWithoutCover", [] { return fixtures::MakeFlac(30, "", {}); }, "a.flac", 0, 0},
        ThumbCase{"TruncatedPngCover",
                  [] { return Mp3WithCover(Truncated(fixtures::EncodePicture(300, 300, "png")), "image/png"); },
                  "a.mp3", 0, 0},
        ThumbCase{"TruncatedJpegCover",
                  [] { return Mp4WithCover(Truncated(fixtures::EncodePicture(300, 300, "jpeg")), 13); }, "a.m4a", 0,
                  0},
        ThumbCase{"GarbageCover", [] { return Mp3WithCover(fixtures::Bytes(500, 0x5A), "image/png"); }, "a.mp3", 0,
                  0},
        ThumbCase{"NotMediaAtAll", [] { return fixtures::Bytes(100, 0x11); }, "a.mp3", 0, 0}),
    [](const ::testing::TestParamInfo<ThumbCase>& info) { return std::string(info.param.name); });

TEST(ThumbnailBytesTest, MissingFileGivesNull) {
  EXPECT_EQ(SPcMediaInfo::LoadThumbnail(L"/nowhere/at/all.mp3", 40, 40), nullptr);
}

// A cover with transparent pixels comes out opaque with its colours kept.
TEST(ThumbnailBytesTest, TransparentCoverBecomesOpaque) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 80, 80);
  // The colour is given as RGBA, with alpha in the lowest byte: red 33, green 66, blue CC, alpha
  // 00. Cairo multiplies colours by their alpha, so a conversion that kept this alpha would turn
  // the pixels into zeros and lose the blue.
  gdk_pixbuf_fill(pixbuf, 0x3366CC00);  // fully transparent blue
  gchar* buffer = nullptr;
  gsize size = 0;
  // PNG stores colour and alpha separately, so the blue survives the encoding even at alpha 0. The
  // buffer is allocated by the call and has to be released with g_free.
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  g_object_unref(pixbuf);
  std::unique_ptr<SImage> image(SPcMediaInfo::DecodeCover(buffer, size, 40, 40));
  // Released before any pixel is looked at, so the image must not depend on the encoded bytes once
  // DecodeCover has returned.
  g_free(buffer);
  ASSERT_NE(image, nullptr);
  cairo_surface_t* surface = image->GetSurface()->GetSurface();
  // Cairo requires a flush before the pixels are read directly, so that pending drawing has
  // reached the memory.
  cairo_surface_flush(surface);
  const auto* pixel = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
  // Cairo keeps each pixel as a 32-bit number with alpha on top, so the RGBA fill 3366CC00 must
  // read FF3366CC once it is opaque.
  EXPECT_EQ(pixel[0], 0xFF3366CCu);
  // The 80 x 80 cover becomes 40 x 40, and a row of 40 four-byte pixels has no padding, so index
  // 1599 is the bottom right corner. Checking both corners also catches edges that fade out in the
  // scaling.
  EXPECT_EQ(pixel[40 * 40 - 1], 0xFF3366CCu);
}

TEST(ThumbnailBytesTest, EmptyBoxOrBytesGiveNull) {
  // A valid picture, so in the first two checks null can come only from the zero width or the zero
  // length. The last one pairs a null pointer with a length of 10, so the length alone must not
  // lead to a read.
  const fixtures::Bytes png = fixtures::EncodePicture(10, 10, "png");
  EXPECT_EQ(SPcMediaInfo::DecodeCover(png.data(), png.size(), 0, 40), nullptr);
  EXPECT_EQ(SPcMediaInfo::DecodeCover(png.data(), 0, 40, 40), nullptr);
  EXPECT_EQ(SPcMediaInfo::DecodeCover(nullptr, 10, 40, 40), nullptr);
}

}  // namespace
