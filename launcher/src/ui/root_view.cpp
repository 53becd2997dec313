#include "ui/root_view.h"

// Placeholder until the screens land: an empty view.
RootView::RootView(RootViewInputs, QWidget* parent) : QWidget(parent) {}
