#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

#include "launched_app.h"
#include "temporary_home.h"

inline const QString kSourceDir = QStringLiteral(UI_E2E_SOURCE_DIR);
inline const QString kArtefactDir = QStringLiteral(UI_E2E_ARTEFACT_DIR);

// The built App with a packed program on an Xvfb display of its own, driven
// with xdotool; screenshots go to the artefact folder.
class AppUiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Packs the program folder with the helper module and these modules, and
  // starts App with it.
  void startApp(const QString& programFolder, const QStringList& extraModules = {});

  // Runs a helper on the test display; its standard output.
  QString run(const QString& program, const QStringList& arguments);
  QString xdotool(const QStringList& arguments) { return run("xdotool", arguments).trimmed(); }

  // The id of a shown window with this title, once there is one; empty
  // when none came.
  QString windowTitled(const QString& title);
  QSize windowSize(const QString& window);
  void click(const QString& window, QPoint at);

  // The whole screen.
  QImage screenshot(const QString& name);
  // The window, once two pictures in a row agree: it has settled.
  QImage settledShot(const QString& window, const QString& name);
  static QString probe() { return QStringLiteral(UI_E2E_PROBE_PATH); }

  // A file in the program's storage folder, or empty.
  QString storedFile(const QString& name) const;

  TemporaryHome home_;
  InstalledApp installed_;
  std::unique_ptr<XvfbServer> xvfb_;
  QProcessEnvironment environment_;
  QProcess app_;
};
