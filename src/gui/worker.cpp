#include "gui/worker.h"

#include <QApplication>

#include "app/language_loader.h"
#include "app/product_config.h"
#include "app/raw_type_ids.h"
#include "gui/main_window.h"

namespace velmora::gui {

int RunWorker(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromUtf8(PRODUCT_NAME));
  // Every process starts with every carving type selected, whatever an earlier run chose.
  ResetRawTypeSelection();
  // A language that cannot be loaded leaves the built-in English texts.
  InterfaceLanguage::Instance().Load(0, ProfileSettings());
  MainWindow window;
  window.show();
  return app.exec();
}

}  // namespace velmora::gui
