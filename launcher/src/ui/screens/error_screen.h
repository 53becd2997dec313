#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QWidget>

class SnackBar;

// A failure shown to the user: a title, a "Copy" button and the error or
// console-log text, scrollable and selectable.
class ErrorScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kInset = 8;
  static constexpr int kIconSize = 16;

  ErrorScreen(const QString& title, const QString& text, QWidget* parent = nullptr);
  ~ErrorScreen() override;

  QString title() const { return title_->text(); }
  QString text() const { return text_; }

  QLabel* titleLabel() const { return title_; }
  QToolButton* copyButton() const { return copyButton_; }
  QPlainTextEdit* textView() const { return textView_; }
  SnackBar* snackBar() const { return snackBar_; }

 private:
  void copyText();

  bool userScrolled_ = false;

  QString text_;
  QLabel* title_;
  QToolButton* copyButton_;
  QPlainTextEdit* textView_;
  SnackBar* snackBar_;
};
