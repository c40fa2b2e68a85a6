#include "gui/worker.h"

#include <QApplication>

#include "app/screens/language_loader.h"
#include "app/screens/product_config.h"
#include "app/screens/raw_type_ids.h"
#include "gui/main_window.h"
#include "gui/selection_page.h"

namespace velmora::gui {

void SetUpWizardProcess() {
  // Every process starts with every carving type selected, whatever an earlier run chose.
  ResetRawTypeSelection();
}

int RunWorker(int argc, char** argv, const std::optional<DeviceChoice>& choice) {
  QApplication app(argc, argv);
  SetUpWizardProcess();
  // A language that cannot be loaded leaves the built-in English texts.
  InterfaceLanguage::Instance().Load(0, ProfileSettings());
  MainWindow window;
  window.show();
  if (choice) {
    if (auto* page = window.findChild<SelectionPage*>()) page->SelectDevice(*choice);
  }
  return app.exec();
}

}  // namespace velmora::gui
