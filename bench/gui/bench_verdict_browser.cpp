// Measures the browser while the files' content checks run behind it, on a card of 1,000
// camera JPEGs (1600 x 1200): the time from the built tree to the browser's first paint, the
// time until every verdict has arrived, and the longest the interface thread went without
// handling events meanwhile (the gap between two turns of its event loop, as a user's click
// would wait). Run it under `taskset -c 0,1` and without, to see 2 cores against all.
//
//   bench_verdict_browser [IMAGE]
//
// Without IMAGE, thumbnail_bench.img in the build directory is used, made by
// tools/make_thumbnail_bench_card.sh when missing. Without a display, set
// QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/screens/device_inventory.h"
#include "app/screens/raw_type_ids.h"
#include "app/screens/verdict_checker.h"
#include "app/screens/wizard_scan_options.h"
#include "gui/file_browser_page.h"
#include "gui/main_window.h"
#include "scan/scan_context.h"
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

// The longest gap between two turns of the event loop while it runs, and how many turns.
class StallMeter : public QObject {
 public:
  StallMeter() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
      if (last_ >= 0 && now - last_ > longest) longest = now - last_;
      last_ = now;
      ++turns;
    });
    clock_.start();
    timer_.start();
  }
  double longest = 0;
  long turns = 0;

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = -1;
};

// Counts the paints of a widget: the first one is the window the user sees.
class PaintWatch : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return QObject::eventFilter(watched, event);
  }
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
  velmora::ScanOptions options = velmora::WizardScanOptions();
  options.rawEnabled = 0;
  velmora::ScanContext context(options);
  std::string reason;
  auto source = velmora::OpenImageSource(image, &reason);
  if (!source) {
    std::fprintf(stderr, "cannot open %s: %s\n", image.c_str(), reason.c_str());
    return 1;
  }
  velmora::ScanAndBuildRequest request;
  request.device = source->source.device.get();
  request.volumes = source->volumes;
  request.checkContentLater = true;  // as the wizard scans
  QElapsedTimer scanClock;
  scanClock.start();
  velmora::ScanAndBuildResult result =
      velmora::BuildRootFileNode(context, request, velmora::MakeScanControllers(context), nullptr);
  const double scanMs = static_cast<double>(scanClock.nsecsElapsed()) / 1e6;
  if (!result.root) return 1;
  CFileNode* folder = FindFolder(result.root.get(), u"100BENCH");
  if (folder == nullptr) {
    std::fprintf(stderr, "no folder 100BENCH on %s\n", image.c_str());
    return 1;
  }
  std::printf("cores: %d; scan and tree build (no content checks): %.1f ms\n", QThread::idealThreadCount(),
              scanMs);

  QElapsedTimer clock;
  clock.start();
  velmora::gui::MainWindow window;
  window.resize(1024, 768);
  auto* browser = new velmora::gui::FileBrowserPage(&window, std::move(result.root), request.device, image);
  PaintWatch paints;
  browser->FileView()->viewport()->installEventFilter(&paints);
  window.PushPage(browser);
  browser->SelectFolder(folder);
  window.show();
  StallMeter stalls;
  while (!paints.painted) QApplication::processEvents(QEventLoop::AllEvents, 5);
  const double firstPaintMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  velmora::VerdictChecker* checker = browser->Verdicts();
  const size_t total = checker ? checker->Total() : 0;
  std::printf("browser's first paint: %.1f ms (%d rows, %zu files to check, %d checking threads)\n",
              firstPaintMs, browser->FilesModel()->rowCount(), total,
              velmora::VerdictChecker::DefaultThreads());
  while (checker != nullptr && !checker->Done()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  const double doneMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  std::printf("every verdict in the list: %.1f ms after the page was made (%.1f ms after its first paint)\n",
              doneMs, doneMs - firstPaintMs);
  std::printf("longest the window went without handling events while checks ran: %.1f ms (%ld turns)\n",
              stalls.longest, stalls.turns);
  return 0;
}
