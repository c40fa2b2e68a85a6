// Measures the browser page on a large tree: the FAT benchmark's card (100,000 files in 420
// folders) is scanned once, then the time until the browser page has painted its first file
// list, the time to show the largest folder, the time to list all 100,000 files as search
// results and paint them, and the slowest and mean repaint while scrolling that list a page
// at a time; with the process's peak memory after each step.
//
//   bench_browser [IMAGE]
//
// Without IMAGE the image of bench_fat_scan is used (tools/make_fat_many_files.sh makes it in
// the build directory when it is missing). Runs on any Qt platform; without a display, set
// QT_QPA_PLATFORM=offscreen.
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/scan_setup.h"
#include "app/screens/device_inventory.h"
#include "app/screens/file_search.h"
#include "app/screens/raw_type_ids.h"
#include "app/screens/wizard_scan_options.h"
#include "gui/file_browser_page.h"
#include "gui/main_window.h"
#include "peak_memory.h"
#include "scan/scan_options.h"

namespace {

using velmora::CFileNode;

// Counts the paints of a view's viewport.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* viewport) { viewport->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Processes events until the view has painted again; milliseconds taken.
double UntilPainted(QTreeView* view, QElapsedTimer& clock) {
  PaintCounter counter(view->viewport());
  view->viewport()->update();
  while (counter.paints == 0) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

CFileNode* LargestFolder(CFileNode* root) {
  CFileNode* best = root;
  size_t bestCount = 0;
  for (CFileNode* n = root; n != nullptr; n = velmora::NextInTree(n, root)) {
    if (!n->IsFolder()) continue;
    size_t count = 0;
    for (CFileNode* c = n->firstChild; c != nullptr; c = c->nextSibling) ++count;
    if (count > bestCount) {
      best = n;
      bestCount = count;
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string image = argc > 1 ? argv[1] : VELMORA_BINARY_DIR "/bench_fat_many_files.img";
  if (argc <= 1 && !std::filesystem::exists(image)) {
    const std::string command = "bash " VELMORA_SOURCE_DIR "/tools/make_fat_many_files.sh '" + image + "'";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "could not make %s\n", image.c_str());
      return 1;
    }
  }
  QApplication app(argc, argv);

  // The tree: the card scanned as the wizard scans it, without carving (only the tree's size
  // matters here).
  velmora::ResetRawTypeSelection();
  velmora::WizardScanOptions().rawEnabled = 0;
  std::string reason;
  auto source = velmora::OpenImageSource(image, &reason);
  if (!source) {
    std::fprintf(stderr, "cannot open %s: %s\n", image.c_str(), reason.c_str());
    return 1;
  }
  QElapsedTimer clock;
  clock.start();
  velmora::ScanAndBuildRequest request;
  request.device = source->source.device.get();
  request.volumes = source->volumes;
  velmora::ScanAndBuildResult result =
      velmora::RunScanAndBuild(velmora::WizardScanOptions(), request, nullptr);
  if (!result.root) return 1;
  velmora::SearchCriteria all;
  const size_t files = velmora::SearchFiles(result.root.get(), all).size();
  std::printf("tree: %zu files, scanned and built in %.2f s, peak memory %lld KiB\n", files,
              static_cast<double>(clock.nsecsElapsed()) / 1e9,
              static_cast<long long>(velmora::bench::PeakResidentKiB()));

  velmora::gui::MainWindow window;
  window.resize(1024, 768);
  window.show();
  clock.restart();
  auto* browser = new velmora::gui::FileBrowserPage(&window, std::move(result.root), request.device, image);
  window.PushPage(browser);
  const double opened = UntilPainted(browser->FileView(), clock);
  std::printf("browser page to its first painted file list: %.1f ms, peak memory %lld KiB\n", opened,
              static_cast<long long>(velmora::bench::PeakResidentKiB()));

  CFileNode* largest = LargestFolder(browser->Root());
  clock.restart();
  browser->SelectFolder(largest);
  const double folder = UntilPainted(browser->FileView(), clock);
  std::printf("largest folder (%d rows) shown and painted: %.1f ms\n", browser->FilesModel()->rowCount(),
              folder);

  // Every file of the card in one list: the results tab of a search for everything.
  clock.restart();
  browser->SelectFolder(browser->Root());
  browser->ShowSearchResults(all, false);
  QTreeView* results = browser->findChild<QTreeView*>(QStringLiteral("resultList"));
  const double listed = UntilPainted(results, clock);
  std::printf("search results (%d rows) listed and painted: %.1f ms, peak memory %lld KiB\n",
              browser->ResultsModel()->rowCount(), listed,
              static_cast<long long>(velmora::bench::PeakResidentKiB()));

  // Scrolling: a page down at a time through the first 200 pages.
  QScrollBar* bar = results->verticalScrollBar();
  double slowest = 0;
  double total = 0;
  int steps = 0;
  for (; steps < 200 && bar->value() < bar->maximum(); ++steps) {
    clock.restart();
    bar->setValue(bar->value() + bar->pageStep());
    const double ms = UntilPainted(results, clock);
    slowest = std::max(slowest, ms);
    total += ms;
  }
  std::printf("scrolling the results a page at a time: %d pages, mean %.2f ms, slowest %.2f ms per repaint\n",
              steps, steps ? total / steps : 0.0, slowest);
  std::printf("peak memory: %lld KiB\n", static_cast<long long>(velmora::bench::PeakResidentKiB()));
  return 0;
}
