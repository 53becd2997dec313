/*
 * Overloads that GoogleTest finds by argument-dependent lookup when it prints a value, so they
 * stand in the global namespace beside the Qt types they take. The list overloads share one
 * template, which calls back into the overload for the element type.
 */
#pragma once

#include <QByteArray>
#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for Qt values in GoogleTest assertions.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  *os << '"' << bytes.toStdString() << '"';
}

// PrintTo is resolved for T, so a further list type needs a printer for its elements first. An
// empty list prints {}.
template <typename T>
void printList(const QList<T>& list, std::ostream* os) {
  *os << '{';
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (i > 0) {
      *os << ", ";
    }
    PrintTo(list[i], os);
  }
  *os << '}';
}

inline void PrintTo(const QStringList& list, std::ostream* os) { printList(list, os); }
inline void PrintTo(const QList<QByteArray>& list, std::ostream* os) { printList(list, os); }

inline void PrintTo(const QPoint& point, std::ostream* os) {
  *os << '(' << point.x() << ", " << point.y() << ')';
}

inline void PrintTo(const QSize& size, std::ostream* os) {
  *os << size.width() << 'x' << size.height();
}

// QRect(14, 140, 300, 18) prints as 300x18+14+140.
inline void PrintTo(const QRect& rect, std::ostream* os) {
  *os << rect.width() << 'x' << rect.height() << '+' << rect.x() << '+' << rect.y();
}

// Alpha is included, so colours that differ only in opacity print differently: opaque red is
// #ffff0000.
inline void PrintTo(const QColor& color, std::ostream* os) {
  *os << color.name(QColor::HexArgb).toStdString();
}

inline void PrintTo(const QJsonObject& object, std::ostream* os) {
  *os << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

inline void PrintTo(const QJsonArray& array, std::ostream* os) {
  *os << QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}
