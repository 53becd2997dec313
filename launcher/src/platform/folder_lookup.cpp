/*
 * Turns both ways a lookup can fail, a FolderUnavailable or an empty result, into one StepError;
 * other exceptions pass through unchanged.
 */
#include "platform/folder_lookup.h"

#include "core/step_error.h"

QString requireFolder(const std::function<std::optional<QString>()>& lookup,
                      const QString& failureText) {
  std::optional<QString> folder;
  try {
    folder = lookup();
  } catch (const FolderUnavailable& error) {
    throw StepError(failureText + QLatin1Char(' ') + error.path() + QStringLiteral(": ") +
                    error.reason());
  }
  if (!folder) {
    throw StepError(failureText + QStringLiteral(": the system names no such folder"));
  }
  return *folder;
}
