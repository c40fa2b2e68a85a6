// Measures the browser's thumbnail view on a folder of 1,000 camera JPEGs (1600 x 1200): the
// time until the thumbnails of the first screen are drawn, the time until 50 are made
// (scrolling a page down once the first screen is done), the longest the interface thread
// went without handling events meanwhile (a frozen window shows here), and the process's
// peak memory.
//
//   bench_thumbnails [IMAGE]
//
// Without IMAGE, thumbnail_bench.img in the build directory is used, made by
// tools/make_thumbnail_bench_card.sh when missing. Runs on any Qt platform; without a
// display, set QT_QPA_PLATFORM=offscreen.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/scan_setup.h"
#include "app/screens/device_inventory.h"
#include "app/screens/raw_type_ids.h"
#include "app/screens/wizard_scan_options.h"
#include "filetree/file_properties.h"
#include "gui/file_browser_page.h"
#include "gui/main_window.h"
#include "gui/thumbnail_view.h"
#include "peak_memory.h"
#include "scan/scan_options.h"

namespace {

using velmora::CFileNode;

CFileNode* FindFolder(CFileNode* node, const std::u16string& name) {
  for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->IsFolder() && child->GetProperties() && name == child->GetProperties()->GetName())
      return child;
    if (CFileNode* found = FindFolder(child, name)) return found;
  }
  return nullptr;
}

// The longest gap between two turns of the event loop while it runs.
class StallMeter : public QObject {
 public:
  StallMeter() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
      if (last_ >= 0 && now - last_ > longest) longest = now - last_;
      last_ = now;
    });
    clock_.start();
    timer_.start();
  }
  double longest = 0;

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string image = argc > 1 ? argv[1] : VELMORA_BINARY_DIR "/thumbnail_bench.img";
  if (!std::filesystem::exists(image)) {
    const std::string make = VELMORA_SOURCE_DIR "/tools/make_thumbnail_bench_card.sh '" + image + "'";
    std::printf("making %s (1,000 JPEGs by ImageMagick; a few minutes)\n", image.c_str());
    if (std::system(make.c_str()) != 0) return 1;
  }
  velmora::ResetRawTypeSelection();
  velmora::WizardScanOptions().rawEnabled = 0;
  std::string reason;
  auto source = velmora::OpenImageSource(image, &reason);
  if (!source) {
    std::fprintf(stderr, "cannot open %s: %s\n", image.c_str(), reason.c_str());
    return 1;
  }
  velmora::ScanAndBuildRequest request;
  request.device = source->source.device.get();
  request.volumes = source->volumes;
  velmora::ScanAndBuildResult result =
      velmora::RunScanAndBuild(velmora::WizardScanOptions(), request, nullptr);
  if (!result.root) return 1;
  CFileNode* folder = FindFolder(result.root.get(), u"100BENCH");
  if (folder == nullptr) {
    std::fprintf(stderr, "no folder 100BENCH on %s\n", image.c_str());
    return 1;
  }
  std::printf("tree built, peak memory %lld KiB\n",
              static_cast<long long>(velmora::bench::PeakResidentKiB()));

  velmora::gui::MainWindow window;
  window.resize(1024, 768);
  window.show();
  auto* browser = new velmora::gui::FileBrowserPage(&window, std::move(result.root), request.device, image);
  window.PushPage(browser);
  browser->SelectFolder(folder);
  QApplication::processEvents();
  std::printf("folder: %d files\n", browser->FilesModel()->rowCount());

  StallMeter stalls;
  QElapsedTimer clock;
  clock.start();
  browser->ShowThumbnails(true);
  velmora::gui::ThumbnailView* view = browser->Thumbnails();
  velmora::ThumbnailCache* cache = view->Cache();
  // The first screen: every cell painted has asked for its picture.
  QApplication::processEvents();
  const size_t firstScreen = cache->PendingCount() + cache->CachedCount();
  while (cache->CachedCount() < firstScreen) QApplication::processEvents(QEventLoop::AllEvents, 5);
  const double screenMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  std::printf("first screen: %zu thumbnails in %.1f ms\n", firstScreen, screenMs);
  while (cache->CachedCount() < 50) {
    if (cache->PendingCount() == 0) {
      QScrollBar* bar = view->verticalScrollBar();
      if (bar->value() == bar->maximum()) break;
      bar->setValue(bar->value() + bar->pageStep());
    }
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  const double fiftyMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  std::printf("first 50 thumbnails: %.1f ms (%.1f ms each)\n", fiftyMs, fiftyMs / 50);
  std::printf("longest the window went without handling events: %.1f ms\n", stalls.longest);
  std::printf("peak memory %lld KiB\n", static_cast<long long>(velmora::bench::PeakResidentKiB()));
  return 0;
}
