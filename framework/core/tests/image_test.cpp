/*
 * Checks how picture files are found, decoded, numbered and mirrored. The path tests make a
 * temporary folder the program folder, write small PNG files below it and hand what ResolvePath
 * returns, a path with its scale, to LoadFromFile. The stream, id and flip tests build their
 * pictures in memory instead. The caller owns each SImage that comes back, so the tests hold them
 * in unique_ptr.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "RenderTestSupport.h"
#include "framework/SDisplayScale.h"
#include "framework/SImage.h"
#include "framework/SRenderingCore.h"
#include "olvo/testing/TempFolder.h"

namespace {

class PicturePathTest : public ::testing::Test {
 protected:
  // The program folder and the UI scale are process-wide, so TearDown resets both; otherwise later
  // tests would resolve against a folder that no longer exists.
  void SetUp() override { SImage::SetProgramFolder(CString::FromUtf8(m_folder)); }
  void TearDown() override {
    SImage::SetProgramFolder(CString());
    SetUIScale(1.0);
  }
  void Make(const std::string& relative) { rendertest::WritePng(m_folder + relative, 4, 2, 0xFF336699); }
  CString Full(const std::string& relative) { return CString::FromUtf8(m_folder + relative); }

  // Must be declared before m_folder, whose initialiser reads its path.
  olvotest::TempFolder m_temp;
  const std::string m_folder = m_temp.Path();
};

TEST_F(PicturePathTest, ResolvesUnderTheProgramFolderWithTheDoubleResolutionRule) {
  struct Case {
    double uiScale;
    std::vector<std::string> files;
    const wchar_t* relative;
    std::string expected;  // empty: nothing found
    double scale;
  } cases[] = {
      {1.0, {"/res/tooltip/tooltip_top_middle.png"}, L"\\res\\tooltip\\tooltip_top_middle.png",
       "/res/tooltip/tooltip_top_middle.png", 1.0},
      {1.0, {}, L"\\res\\tooltip\\tooltip_top_middle.png", "", 1.0},
      {2.0, {"/res/image/a.png", "/res/image/WQXGA/a.png"}, L"\\res\\image\\a.png", "/res/image/WQXGA/a.png", 2.0},
      {2.0, {"/res/image/a.png"}, L"\\res\\image\\a.png", "/res/image/a.png", 1.0},
      {1.0, {"/res/image/a.png", "/res/image/WQXGA/a.png"}, L"\\res\\image\\a.png", "/res/image/a.png", 1.0},
      // Capital I is not rewritten, nor are names that merely contain "image".
      {2.0, {"/res/Device/Images/check_bg.png", "/res/Device/Images/WQXGA/check_bg.png"},
       L"\\res\\Device\\Images\\check_bg.png", "/res/Device/Images/check_bg.png", 1.0},
      {2.0, {"/res/x/myimage.png"}, L"\\res\\x\\myimage.png", "/res/x/myimage.png", 1.0},
      // Forward slashes are accepted too.
      {2.0, {"/res/image/WQXGA/b.png"}, L"/res/image/b.png", "/res/image/WQXGA/b.png", 2.0},
  };
  for (const auto& c : cases) {
    // Each case starts without a res folder, so files from an earlier one cannot be found by
    // accident.
    olvotest::RemoveTree(m_folder + "/res");
    for (const auto& f : c.files) Make(f);
    // At scale 2 a file in the WQXGA folder below image is preferred and reported with scale 2.0.
    // If it is missing, the plain file is used with scale 1.0. At scale 1 the WQXGA file is
    // ignored even when it exists.
    SetUIScale(c.uiScale);
    SResolvedPath r = SImage::ResolvePath(c.relative, 0);
    EXPECT_EQ(r.path, c.expected.empty() ? CString() : Full(c.expected)) << c.relative;
    EXPECT_EQ(r.scale, c.scale) << c.relative;
  }
}

TEST_F(PicturePathTest, AbsolutePathsAreOnlyTestedForExistence) {
  Make("/pics/p.png");
  // The second argument chooses the base: 1 takes the path as it stands, 0 puts the program folder
  // in front.
  SResolvedPath r = SImage::ResolvePath(Full("/pics/p.png"), 1);
  EXPECT_EQ(r.path, Full("/pics/p.png"));
  EXPECT_TRUE(SImage::ResolvePath(Full("/pics/none.png"), 1).path.IsEmpty());
}

TEST_F(PicturePathTest, LoadsPixelsPremultipliedAndCarriesTheScale) {
  rendertest::WritePng(m_folder + "/res/image/WQXGA/half.png", 6, 3, 0x80FF0000);  // half-transparent red
  SetUIScale(2.0);
  // Just the WQXGA file exists, so the picture carries scale 2.0 and its 6 pixels count as 3
  // logical units.
  std::unique_ptr<SImage> image(SImage::LoadFromFile(SImage::ResolvePath(L"\\res\\image\\half.png", 0)));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 6);
  EXPECT_EQ(image->GetHeight(), 3);
  EXPECT_EQ(image->scale, 2.0);
  EXPECT_EQ(image->GetLogicalWidth(), 3.0);
  const uint32_t p = rendertest::Pixel(*image->GetSurface(), 2, 1);
  EXPECT_NEAR(static_cast<int>(rendertest::Alpha(p)), 128, 1);
  // The file stores full red with alpha 128. Premultiplied, red becomes 255 * 128 / 255 = 128; the
  // tolerance of 1 allows for rounding.
  EXPECT_NEAR(static_cast<int>(rendertest::Red(p)), 128, 1);
  EXPECT_EQ(rendertest::Blue(p), 0u);
}

TEST_F(PicturePathTest, MissingOrBrokenFilesGiveNoPicture) {
  EXPECT_EQ(SImage::LoadFromFile(SImage::ResolvePath(L"\\res\\none.png", 0)), nullptr);
  EXPECT_EQ(SImage::LoadFromFile(SResolvedPath{}), nullptr);
  const std::string broken = m_folder + "/res/broken.png";
  // A real picture is written first so that the folder exists for fopen. The text then replaces
  // it, which leaves a path that resolves but whose content cannot be decoded.
  rendertest::WritePng(broken, 2, 2, 0xFFFFFFFF);
  FILE* f = fopen(broken.c_str(), "wb");
  fputs("not a picture", f);
  fclose(f);
  EXPECT_EQ(SImage::LoadFromFile(SImage::ResolvePath(L"\\res\\broken.png", 0)), nullptr);
}

TEST(PictureStreamTest, BytesThatAreNoPictureGiveAnEmptyPicture) {
  const char junk[] = "definitely not a picture";
  // Unlike LoadFromFile, which returns null on failure, loading from memory returns an object
  // without a surface and with size 0. Callers have to look at the size or the surface, not at the
  // pointer.
  std::unique_ptr<SImage> image(SImage::LoadFromStream(junk, sizeof(junk)));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 0);
  EXPECT_EQ(image->GetSurface(), nullptr);
  std::unique_ptr<SImage> empty(SImage::LoadFromStream(nullptr, 0));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetHeight(), 0);
}

TEST(PictureStreamTest, DecodesAPngFromMemory) {
  cairo_surface_t* s = rendertest::SolidSurface(5, 4, 0xFF00FF00);
  std::string bytes;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int length) {
        // Cairo may deliver the file in several pieces, so each call appends.
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  // Writing the PNG does not take over the surface, so it is destroyed here.
  cairo_surface_destroy(s);
  std::unique_ptr<SImage> image(SImage::LoadFromStream(bytes.data(), bytes.size()));
  ASSERT_NE(image->GetSurface(), nullptr);
  EXPECT_EQ(image->GetWidth(), 5);
  EXPECT_EQ(rendertest::Pixel(*image->GetSurface(), 4, 3), 0xFF00FF00u);
  EXPECT_EQ(image->scale, 1.0);
}

TEST(PictureIdTest, IdsNeverRepeatEvenForTheSameAddress) {
  std::set<UINT64> ids;
  for (int i = 0; i < 1000; ++i) {
    // Each picture is deleted before the next is made, so addresses are likely to repeat while the
    // ids must not.
    std::unique_ptr<SImage> image(SImage::FromSurface(rendertest::SolidSurface(1, 1, 0), 1.0));
    EXPECT_TRUE(ids.insert(image->GetId()).second);
  }
}

}  // namespace

namespace {

// A 3 x 2 picture whose pixels are all different, to see where each went.
cairo_surface_t* Numbered() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
  // Cairo needs a flush before its pixels are touched directly and mark_dirty afterwards, or it
  // may work with stale content.
  cairo_surface_flush(s);
  for (int y = 0; y < 2; ++y) {
    // Rows are found by the stride, which may be larger than three pixels of four bytes.
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    for (int x = 0; x < 3; ++x) row[x] = 0xFF000000u | static_cast<uint32_t>(y * 16 + x);
  }
  cairo_surface_mark_dirty(s);
  return s;
}

TEST(PictureFlipTest, MirrorsEachRowInPlaceAndTakesANewId) {
  std::unique_ptr<SImage> image(SImage::FromSurface(Numbered(), 2.0));
  const UINT64 before = image->GetId();
  image->FlipHorizontally();
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // Column x now holds what stood at 2 - x: in row 1 the first pixel goes from 0x10 to 0x12,
      // and the middle column keeps its value.
      EXPECT_EQ(rendertest::Pixel(*image->GetSurface(), x, y), 0xFF000000u | static_cast<uint32_t>(y * 16 + 2 - x))
          << "pixel " << x << "," << y;
    }
  }
  EXPECT_NE(image->GetId(), before) << "caches keyed on the id must not show the unmirrored picture";
  EXPECT_EQ(image->GetWidth(), 3);
  EXPECT_EQ(image->scale, 2.0);
  image->FlipHorizontally();
  EXPECT_EQ(rendertest::Pixel(*image->GetSurface(), 0, 1), 0xFF000010u) << "twice is the original";
}

TEST(PictureFlipTest, APictureWithoutPixelsStaysEmpty) {
  const char junk[] = "no picture";
  std::unique_ptr<SImage> image(SImage::LoadFromStream(junk, sizeof(junk)));
  // There is no surface here, so the flip has nothing to swap and must return without touching
  // pixels.
  image->FlipHorizontally();
  EXPECT_EQ(image->GetWidth(), 0);
}

}  // namespace
