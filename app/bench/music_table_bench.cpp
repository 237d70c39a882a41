// The music table scrolled through 2,000 tracks, each with its own album
// thumbnail, painted offscreen one scroll step at a time: each new picture
// is drawn into its 44 x 44 surface once and the 50 most recent are kept
// (goal: an average frame under 16 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/SMusicManagerTableView.h"
#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SRenderingCore.h"
#include "framework/SScrollBarBase.h"
#include "framework/testing/BenchScene.h"

namespace {

constexpr int kRows = 2000;
constexpr int kStep = 46 * 3;  // three rows per wheel notch

// An album picture that is already there, as after the image worker.
class ReadyPicture : public SBindingImage {
 public:
  ReadyPicture(const CString& key, SImage* picture, SImage* fallback) : SBindingImage(key), m_fallback(fallback) {
    SetLoadedImage(picture);
  }
  SBindingImage* Clone() override { return nullptr; }
  BOOL LoadImage() override { return TRUE; }
  SImage* GetDefaultImage() override { return m_fallback; }

 private:
  SImage* m_fallback;
};

SImage* Solid(uint32_t argb) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  return SImage::FromSurface(s, 1.0);
}

struct MusicTableScene {
  MusicTableScene() {
    const struct {
      const wchar_t* key;
      int width;
    } columns[] = {{L"Checkbox", -1}, {L"Image", 44},     {L"FileName", 297}, {L"Artist", 160},
                   {L"Album", 160},   {L"PlayLength", 93}, {L"FileSize", 102}};
    for (const auto& c : columns) table.AddColumn(c.key, c.key, c.width);
    fallback.reset(Solid(0xFF808080u));
    for (int i = 0; i < kRows; ++i) {
      SItem row;
      CString text;
      text.Format(L"Track %04d", i);
      fwtest::FillBenchTrackRow(row, i, text, 3000000);
      text.Format(L"/Music/Track %04d.mp3", i);
      row.SetValue(L"FilePath", SItemData(text));
      // The album's picture.
      text.Format(L"Album %d", i % 31);
      auto* picture = new ReadyPicture(text, Solid(0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8)),
                                       fallback.get());
      SItemData image;
      image.SetObject(picture);
      picture->AddRef();  // the list's row: released when the row leaves the list
      row.SetValue(L"Image", image);
      list.AddItem(row);
    }
    table.headerTop = 113;
    table.headerHeight = 40;
    const SMargin m(0, 153, 0, 51);
    const SSize s(0, 0);
    table.Create(L"Music Table View", &window.root, &m, &s, 2);
    table.SetItemList(&list, L"FilePath");
    table.Layout();
  }
  ~MusicTableScene() {
    table.SetItemList(nullptr, L"FilePath");
    table.Destroy();
  }
  fwtest::BenchScene window{SSize(918, 718)};
  SItemList list;
  std::unique_ptr<SImage> fallback;
  SMusicManagerTableView table;
};

void BM_MusicTableScrollFrame(benchmark::State& state) {
  MusicTableScene scene;
  SScrollBarBase* bar = scene.table.GetVerticalBar();
  const double end = static_cast<double>(kRows) * 46;
  double position = 0;
  for (auto _ : state) {
    position += kStep;
    if (position > end) position = 0;
    bar->SetPosition(position);
    SDC* dc = scene.window.root.Render();
    benchmark::DoNotOptimize(dc);
    dc->GetSurface()->Flush();
  }
  state.counters["surfaces kept"] = scene.table.GetThumbnailCache().GetCount();
}
BENCHMARK(BM_MusicTableScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(2000 * 46 / kStep);

}  // namespace
