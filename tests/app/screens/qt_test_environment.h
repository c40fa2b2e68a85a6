// The application object Qt's models and fonts need, on the offscreen platform so the
// tests run without a display.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QString>
#include <memory>
#include <ostream>

// Failures print Qt texts as UTF-8.
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

namespace velmora::test {

class OffscreenQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "screens_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

// One application for the whole binary, whichever test files include this.
inline ::testing::Environment* const kOffscreenQt =
    ::testing::AddGlobalTestEnvironment(new OffscreenQtEnvironment);

}  // namespace velmora::test
