/*
 * Replaces the window, folder and unpacking services with versions whose results a test sets
 * through public fields. The futures are already finished when returned, so code that chains on
 * them needs no real window. Set the results before the code under test runs, and read the
 * recorded calls afterwards.
 */
#pragma once

#include <QFuture>
#include <QStringList>

#include <optional>
#include <stdexcept>

#include "core/step_error.h"
#include "platform/folder_lookup.h"
#include "platform/unpacker.h"
#include "platform/window_service.h"

// Records what start-up asks of the window.
class FakeWindowService : public WindowService {
 public:
  QStringList calls;
  bool failInitialise = false;

  QFuture<void> initialise() override {
    // Recorded before the failure check, so a failed start still leaves "initialise" in the list.
    calls << QStringLiteral("initialise");
    if (failInitialise) {
      return QtFuture::makeExceptionalFuture<void>(
          StepError(QStringLiteral("window service failed")));
    }
    return QtFuture::makeReadyFuture();
  }
  QFuture<void> waitUntilReadyToShow(std::function<void()> onReady) override {
    calls << QStringLiteral("ready");
    // Runs inside the call, so whatever the callback records, such as "show", comes right after
    // "ready".
    onReady();
    return QtFuture::makeReadyFuture();
  }
  void show() override { calls << QStringLiteral("show"); }
  void focus() override { calls << QStringLiteral("focus"); }
  void setSkipTaskbar(bool skip) override {
    calls << (skip ? QStringLiteral("skipTaskbar") : QStringLiteral("taskbar"));
  }
};

class FakeFolderLookup : public FolderLookup {
 public:
  std::optional<QString> support;
  std::optional<QString> cache;
  std::optional<QString> documents;

  std::optional<QString> applicationSupportFolder() override { return support; }
  std::optional<QString> applicationCacheFolder() override { return cache; }
  std::optional<QString> documentsFolder() override { return documents; }
};

// Gives a fixed folder, or fails, without touching any archive.
class FakeUnpacker : public Unpacker {
 public:
  QString folder;
  std::optional<QString> failure;
  int calls = 0;

  QString unpackArchive(const QString&, bool) override {
    // Counted before the failure check, so an attempt that throws counts too.
    ++calls;
    if (failure) {
      throw StepError(*failure);
    }
    return folder;
  }
};
