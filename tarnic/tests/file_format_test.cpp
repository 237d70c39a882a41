/*
 * Exercises the table that maps file extensions to media types, codec ids, titles and on/off
 * options. The table is static state inside CFileFormat, so tests that change it share one
 * fixture, which rebuilds the built-in rows after each case. Lookups and masks are checked first,
 * then the dialog filter and the title lists made from the rows, then saving and loading the
 * options as text. The last cases cover the size limit of the table and the lower-casing used for
 * names.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarnic/CFileFormat.h"

namespace {

// Restores the built-in table after every case, so option changes and
// inserted rows never leak into other tests.
class FileFormatTest : public ::testing::Test {
 protected:
  void TearDown() override { CFileFormat::FileFormatInitialInitialize(); }
};

// A name without a matching row gives media type 0 but format id -1, so the two results need
// different checks for "unknown".
struct LookupCase {
  const wchar_t* name;
  int mediaType;
  int formatId;
};

TEST_F(FileFormatTest, LookupsByExtension) {
  // The media type comes from the row and cannot be derived from the format id: an M4A and an M4V
  // file share id 0x1000020, yet one is 0x1000000 and the other 0x2000000.
  const LookupCase cases[] = {
      {L"/music/Song.M4A", 0x1000000, 0x1000020},
      {L"clip.mp4", 0x2000000, 0x1000020},  // the video row comes first
      {L"clip.M4V", 0x2000000, 0x1000020},
      {L"voice.3ga", 0x1000000, 0x1000020},
      {L"a.mp3", 0x1000000, 0x1000001},
      {L"A.MP3", 0x1000000, 0x1000001},
      {L"tune.midi", 0x1000000, 0x1000800},
      {L"movie.rmvb", 0x2000000, 0x2000100},
      {L"photo.JPEG", 0x4000000, 0x4000001},
      {L"scan.tiff", 0x4000000, 0x4000010},
      {L"notes.txt", 0x8000000, 0x8000002},
      {L"album.ssf", 0x200000, 0x200000},
      {L"report.doc", 0, -1},
      {L"noextension", 0, -1},
      {L"endsinmp3", 0, -1},          // no dot, no match
      {L"song.mp3.part", 0, -1},      // suffix behind the media extension
      {L"mp3", 0, -1},                // shorter than the extension
      {L"", 0, -1},
      {L"/folder.mp3/readme", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CString(c.name).ToUtf8());
    EXPECT_EQ(CFileFormat::RetrieveFileMediaType(c.name), c.mediaType);
    EXPECT_EQ(CFileFormat::RetrieveFileCodecType(c.name), c.formatId);
  }
}

TEST_F(FileFormatTest, CodecClassMatches) {
  // The two classes do not cover the table: ogg and ssf are known extensions and belong to
  // neither.
  const struct {
    const wchar_t* name;
    BOOL mpeg;
    BOOL ms;
  } cases[] = {
      {L"x.avi", TRUE, FALSE}, {L"x.wma", FALSE, TRUE}, {L"x.WMV", FALSE, TRUE},
      {L"x.ogg", FALSE, FALSE}, {L"x.doc", FALSE, FALSE}, {L"x.ssf", FALSE, FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CString(c.name).ToUtf8());
    EXPECT_EQ(CFileFormat::MatchExtensionMpeg(c.name), c.mpeg);
    EXPECT_EQ(CFileFormat::MatchExtensionMSCodec(c.name), c.ms);
  }
}

TEST_F(FileFormatTest, SetMediaTypeOrsIdAndKind) {
  // The type is combined with what the caller already holds, so 0x10 with an mp3 gives 0x1000011
  // and an unknown name leaves 0x10 alone. The tail is the number of characters to ignore at the
  // end: 5 turns "a.mp3.part" into "a.mp3", while 4 leaves "a.mp3." and finds nothing.
  const struct {
    const wchar_t* name;
    int tail;  // -1: the form without a tail length
    int start;
    int expected;
  } cases[] = {
      {L"a.mp3", -1, 0, 0x1000001},
      {L"a.mp3", -1, 0x10, 0x1000011},
      {L"a.doc", -1, 0x10, 0x10},
      {L"a.mp3.part", 5, 0, 0x1000001},
      {L"a.mp3.part", 4, 0, 0},
      {L"a.mp3", 0, 0, 0x1000001},
      {L"a.jpg~", 1, 0, 0x4000001},
      {L"mp3", 3, 0, 0},  // the tail is not shorter than the name
      {L"a.png", 2, 0, 0x4000008},  // a plain match still counts with a tail
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CString(c.name).ToUtf8() + " tail " + std::to_string(c.tail));
    // Passed by reference as both input and output, so each row starts from its own copy.
    int type = c.start;
    if (c.tail < 0) {
      CFileFormat::SetMediaType(c.name, type);
    } else {
      CFileFormat::SetMediaType(c.name, type, c.tail);
    }
    EXPECT_EQ(type, c.expected);
  }
}

TEST_F(FileFormatTest, MatchExtensionHonoursMaskOptionAndFallbacks) {
  // optionOnly limits the match to rows whose option is on, which rules out mid in the built-in
  // table. The cd and wave flags accept cda and wav names that the mask alone would refuse, as the
  // pairs of rows with the flag on and off show.
  const struct {
    const wchar_t* name;
    int mask, optionOnly, cd, wave;
    BOOL expected;
  } cases[] = {
      {L"a.mp3", 0x1000000, 0, 0, 0, TRUE},
      {L"a.mp3", 0x2000000, 0, 0, 0, FALSE},
      {L"a.mid", 0x1000000, 1, 0, 0, FALSE},  // option 0
      {L"a.mid", 0x1000000, 0, 0, 0, TRUE},
      {L"a.mp3", 0x1000000, 1, 0, 0, TRUE},   // option 1
      {L"track01.CDA", 0x1000000, 0, 1, 0, TRUE},
      {L"track01.cda", 0x1000000, 0, 0, 0, FALSE},
      {L"a.wav", 0x2000000, 0, 0, 1, TRUE},
      {L"a.wav", 0x2000000, 0, 0, 0, FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CString(c.name).ToUtf8());
    EXPECT_EQ(CFileFormat::MatchExtension(c.name, c.mask, c.optionOnly, c.cd, c.wave), c.expected);
  }
}

TEST_F(FileFormatTest, TitlesExtensionsAndFilters) {
  // Titles are joined without a separator, and a row with two extensions, such as jpg and jpeg,
  // adds its title once.
  EXPECT_EQ(CFileFormat::GetMediaTitle(0x4000000), L"JPGBMPGIFPNGTIFF");
  EXPECT_EQ(CFileFormat::GetMediaTitle(0x200000), L"SSFSCC");
  EXPECT_EQ(CFileFormat::GetMediaTitle(0), L"");

  const CString ext = CFileFormat::GetSupportedExtension();
  EXPECT_EQ(ext.Left(29), L"mp3|wma|wav|ogg|mid|midi|qcp|");
  EXPECT_NE(ext.Find(L"|flac|flac|"), -1);
  EXPECT_EQ(ext.Right(4), L"|flv");

  wchar_t buffer[512];
  // The two masks are combined, so rows of either type are listed. The text is made of description
  // and pattern pairs split by bars, with a double bar at the end, and its first pair gathers the
  // patterns of the rows that follow.
  ASSERT_EQ(CFileFormat::SetFileDialogDefExt(buffer, 512, 0x8000000 | 0x200000), TRUE);
  EXPECT_EQ(CString(buffer),
            L"All Supported Media Types|*.txt;*.ssf;*.scc|Text Files (*.txt)|*.txt|Tamsel Files (*.ssf)|*.ssf|"
            L"Tamsel Files (*.scc)|*.scc||");
  ASSERT_EQ(CFileFormat::SetFileDialogDefExt(buffer, 512, 0x4000000), TRUE);
  EXPECT_EQ(CString(buffer).Left(60), L"All Supported Media Types|*.jpg;*.jpeg;*.bmp;*.gif;*.png;*.t");
  EXPECT_NE(CString(buffer).Find(L"|JPG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|"), -1);

  // Filled with junk to show that a buffer that is too small is emptied rather than left with its
  // old text or half a filter.
  wchar_t small[8] = L"junk";
  EXPECT_EQ(CFileFormat::SetFileDialogDefExt(small, 8, 0x4000000), FALSE);
  EXPECT_EQ(small[0], L'\0');
}

TEST_F(FileFormatTest, GetFileFormatHandsOutTitlesAndOptions) {
  _FileFormat* formats = nullptr;
  const int count = CFileFormat::GetFileFormat(0x200000, &formats);
  // The array comes from new[] and belongs to the caller. Taking it over before the first
  // assertion frees it even when that assertion ends the test early.
  std::unique_ptr<_FileFormat[]> owned(formats);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(formats[0].title, L"SSF");
  EXPECT_EQ(formats[0].option, 1);
  EXPECT_STREQ(formats[1].title, L"SCC");

  _FileFormat* none = nullptr;
  EXPECT_EQ(CFileFormat::GetFileFormat(0x10, &none), 0);
  EXPECT_EQ(none, nullptr);

  _FileFormat* audio = nullptr;
  EXPECT_EQ(CFileFormat::GetFileFormat(0x1000000, &audio), 11);
  delete[] audio;
}

TEST_F(FileFormatTest, OptionStringRoundTrip) {
  // Layout of the text: two digits for the row count, then 17 characters per row, 16 for the
  // zero-padded title and one for the option, then a closing zero. The fifth row thus starts at 2
  // + 17 * 4 = 70 and has its option at 86.
  std::vector<wchar_t> text(CFileFormat::FileOptionStringSize(34));
  ASSERT_EQ(CFileFormat::GetFileOptionString(text.data(), text.size()), 34);
  EXPECT_EQ(text[0], L'3');
  EXPECT_EQ(text[1], L'4');
  EXPECT_EQ(CString(&text[2]), L"MP3");
  EXPECT_EQ(text[2 + 15], L'\0');
  // The option is stored as the number 1, not as the digit '1', so an option that is off is a zero
  // character in the middle of the text. The length must therefore be passed along and cannot be
  // found by looking for a terminator.
  EXPECT_EQ(text[2 + 16], 1);             // MP3 option
  EXPECT_EQ(CString(&text[2 + 17 * 4]), L"MDI");
  EXPECT_EQ(text[2 + 17 * 4 + 16], 0);    // MIDI option
  EXPECT_EQ(text[2 + 17 * 34], L'\0');

  // Flip two options, read them back from the saved text.
  const std::vector<wchar_t> saved = text;
  CFileFormat::SetFileOption(L"MP3", 0);
  CFileFormat::SetFileOption(L"MDI", 1);
  std::vector<wchar_t> changed(text.size());
  ASSERT_EQ(CFileFormat::GetFileOptionString(changed.data(), changed.size()), 34);
  EXPECT_EQ(changed[2 + 16], 0);
  EXPECT_EQ(changed[2 + 17 * 4 + 16], 1);
  CFileFormat::SetFileOptionString(saved.data(), saved.size());
  ASSERT_EQ(CFileFormat::GetFileOptionString(changed.data(), changed.size()), 34);
  // The whole buffers are compared, so the padding after short titles must come out the same each
  // time as well.
  EXPECT_EQ(changed, saved);

  // A count of 0, and a text cut short, change nothing beyond what is there.
  const wchar_t zero[] = L"00";
  // MP3 is switched off while the saved text has it on, so a record applied by mistake would turn
  // it on again and make the match below succeed.
  CFileFormat::SetFileOption(L"MP3", 0);
  CFileFormat::SetFileOptionString(zero, 2);
  // 18 characters hold the count and the title of the first row but stop just before its option at
  // index 18.
  CFileFormat::SetFileOptionString(saved.data(), 2 + 17 - 1);  // first record incomplete
  EXPECT_FALSE(CFileFormat::MatchExtension(L"a.mp3", 0x1000000, 1, 0, 0));

  // One character too few gives 0 and leaves the buffer untouched, unlike the dialog filter, which
  // empties it.
  std::vector<wchar_t> tooSmall(CFileFormat::FileOptionStringSize(34) - 1, L'x');
  EXPECT_EQ(CFileFormat::GetFileOptionString(tooSmall.data(), tooSmall.size()), 0);
  EXPECT_EQ(tooSmall[0], L'x');
}

TEST_F(FileFormatTest, TableHoldsAtMostFiftyRows) {
  // The built-in table has 34 rows, so these 16 fill it to exactly 50.
  for (int i = 0; i < 16; ++i) {
    CFileFormat::InsertFileFormat(0x8000000, 0, 0x8000100, (L".x" + std::to_wstring(i)).c_str(), L"",
                                  (L"X" + std::to_wstring(i)).c_str(), L"X Files", 0);
  }
  EXPECT_EQ(CFileFormat::RetrieveFileCodecType(L"a.x15"), 0x8000100) << "row 50 is kept";
  CFileFormat::InsertFileFormat(0x8000000, 0, 0x8000200, L".fiftyone", L"", L"51", L"51 Files", 0);
  EXPECT_EQ(CFileFormat::RetrieveFileCodecType(L"a.fiftyone"), -1) << "row 51 is ignored";
  EXPECT_EQ(CFileFormat::GetSupportedExtension().Right(4), L"|x15");

  // An inserted row with no extension never matches every name.
  CFileFormat::FileFormatInitialInitialize();
  CFileFormat::InsertFileFormat(0x8000000, 0, 0x8000400, L"", L"", L"Empty", L"", 0);
  EXPECT_EQ(CFileFormat::RetrieveFileCodecType(L"anything"), -1);
}

// Needs no fixture, as it changes no rows. With 0 as the second argument the Ä keeps its case,
// with 2000 it is lowered too.
TEST(FileFormatLowerTest, AsciiOnlyBelowTwoThousand) {
  CString ascii = L"ÄBC.MP3";
  CFileFormat::MakeLower(ascii, 0);
  EXPECT_EQ(ascii, L"Äbc.mp3");
  CString full = L"ÄBC.MP3";
  CFileFormat::MakeLower(full, 2000);
  EXPECT_EQ(full, L"äbc.mp3");
  EXPECT_EQ(CFileFormat::RetrieveFileMediaType(L"Ä.MP3"), 0x1000000);
}

}  // namespace
