#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// A standard folder the platform names but that cannot be made ready.
class FolderUnavailable : public std::runtime_error {
 public:
  FolderUnavailable(QString path, QString reason)
      : std::runtime_error((path + QStringLiteral(": ") + reason).toStdString()),
        path_(std::move(path)),
        reason_(std::move(reason)) {}

  const QString& path() const noexcept { return path_; }
  const QString& reason() const noexcept { return reason_; }

 private:
  QString path_;
  QString reason_;
};

// The platform's standard folders. The application-support and cache lookups
// give a folder that exists and is private to the user (mode 0700), creating
// it when it is missing; they throw FolderUnavailable when they cannot, or
// when the folder belongs to another user. A lookup without a folder gives
// nothing. Safe to call from any thread.
class FolderLookup {
 public:
  virtual ~FolderLookup() = default;

  virtual std::optional<QString> applicationSupportFolder() = 0;
  virtual std::optional<QString> applicationCacheFolder() = 0;
  virtual std::optional<QString> documentsFolder() = 0;
};

// The folder lookup gives. Otherwise throws a StepError whose text is
// failureText followed by the folder's path and the reason, when there is
// one: "Unable to get application cache directory /home/ann/.cache/x:
// Permission denied".
QString requireFolder(const std::function<std::optional<QString>()>& lookup,
                      const QString& failureText);
