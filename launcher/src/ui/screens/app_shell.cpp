/*
 * Fills the shell with one page through a margin-free layout, which reparents the page so that it
 * is deleted with the shell.
 */
#include "ui/screens/app_shell.h"

#include <QLocale>
#include <QVBoxLayout>

AppShell::AppShell(QWidget* page, QWidget* parent) : QWidget(parent), page_(page) {
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(page_);
}
