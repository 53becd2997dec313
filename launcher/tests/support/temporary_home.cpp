/*
 * Changes environment variables for the lifetime of an object and puts the earlier state back in
 * the destructor. Both classes save through current() and write back through restore(), with an
 * empty optional meaning "not set". The environment belongs to the whole process, so objects that
 * change the same variable must be destroyed in reverse order of creation.
 */
#include "temporary_home.h"

#include <QDir>

namespace {

std::optional<QByteArray> current(const char* name) {
  // qgetenv returns an empty array for an unset variable as well as for an empty one, so the two
  // are told apart here.
  if (!qEnvironmentVariableIsSet(name)) {
    return std::nullopt;
  }
  return qgetenv(name);
}

void restore(const QByteArray& name, const std::optional<QByteArray>& value) {
  if (value) {
    qputenv(name.constData(), *value);
  } else {
    qunsetenv(name.constData());
  }
}

}  // namespace

TemporaryHome::TemporaryHome() {
  const QList<std::pair<const char*, QString>> variables = {
      {"HOME", dir_.path()},
      {"XDG_DATA_HOME", dataHome()},
      {"XDG_CACHE_HOME", cacheHome()},
      {"XDG_CONFIG_HOME", QDir(dir_.path()).filePath(QStringLiteral("config"))},
      // Private to the user (0700), as Qt expects; without it Qt warns on
      // standard error.
      {"XDG_RUNTIME_DIR", dir_.path()},
  };
  for (const auto& [name, value] : variables) {
    // Must come before qputenv, or the temporary value would be saved as the old one.
    saved_.append({name, current(name)});
    qputenv(name, QFile::encodeName(value));
  }
}

TemporaryHome::~TemporaryHome() {
  for (const auto& [name, value] : saved_) {
    restore(name, value);
  }
}

QString TemporaryHome::dataHome() const {
  return QDir(dir_.path()).filePath(QStringLiteral("data"));
}
QString TemporaryHome::cacheHome() const {
  return QDir(dir_.path()).filePath(QStringLiteral("cache"));
}
QString TemporaryHome::documents() const {
  return QDir(dir_.path()).filePath(QStringLiteral("Documents"));
}

ScopedVariable::ScopedVariable(const char* name, std::optional<QByteArray> value)
    : name_(name), saved_(current(name)) {
  // Also serves to set the new value: an empty optional unsets the variable. saved_ was filled in
  // the initialiser list, before this change.
  restore(name_, value);
}

ScopedVariable::~ScopedVariable() { restore(name_, saved_); }
