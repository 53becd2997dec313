#pragma once

#include <QStackedLayout>
#include <QWidget>

// A view that shows one page at a time and replaces it as it moves on; the
// page it leaves is deleted.
class PageHost : public QWidget {
  Q_OBJECT
 public:
  explicit PageHost(QWidget* parent = nullptr);

  QWidget* currentPage() const { return stack_->currentWidget(); }

 protected:
  void showPage(QWidget* page);

 private:
  QStackedLayout* stack_;
};
