#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>

// Points HOME and the XDG folders (the runtime folder included) at a new
// temporary folder for the test's lifetime; the previous values come back afterwards.
class TemporaryHome {
 public:
  TemporaryHome();
  ~TemporaryHome();
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  QString path() const { return dir_.path(); }
  QString dataHome() const;
  QString cacheHome() const;
  QString documents() const;

 private:
  QTemporaryDir dir_;
  QList<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

// Sets or unsets an environment variable for a scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<QByteArray> value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  QByteArray name_;
  std::optional<QByteArray> saved_;
};
