#pragma once

#include <QException>
#include <QString>

#include <string>

// The error of a failed start-up or runner step. It travels through QFuture
// failures, and its text is what the error screen shows.
class StepError : public QException {
 public:
  explicit StepError(QString text) : text_(std::move(text)), utf8_(text_.toStdString()) {}

  const QString& text() const noexcept { return text_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

  void raise() const override { throw *this; }
  StepError* clone() const override { return new StepError(*this); }  // QException's contract

 private:
  QString text_;
  std::string utf8_;
};
