#pragma once

#include <QFont>

// The two type styles the launcher's screens use, derived from the widget's
// own font so that the family follows the desktop.
namespace text_styles {

// Headings such as an error screen's title: 16 px, medium weight.
QFont mediumTitle(const QFont& base);
// Secondary body text such as the boot message or a console log: 12 px.
QFont smallBody(const QFont& base);

}  // namespace text_styles
