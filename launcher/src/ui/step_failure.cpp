#include "ui/step_failure.h"

#include <QUnhandledException>

#include "core/step_error.h"

QString failureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const StepError& e) {
    return e.text();
  } catch (const QUnhandledException& e) {
    // A plain exception thrown inside a Qt Concurrent task arrives wrapped.
    if (e.exception()) {
      return failureText(e.exception());
    }
    return QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}
