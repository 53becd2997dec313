/*
 * Matches the two texts inward from both ends, ignoring case, then moves the cursor along with the
 * matching end it lies in.
 */
#include "ui/client/kept_position.h"

#include <algorithm>

namespace {
bool sameLetter(QChar a, QChar b) { return a == b || a.toCaseFolded() == b.toCaseFolded(); }
}  // namespace

int keptPosition(const QString& before, const QString& after, int position) {
  const qsizetype shorter = std::min(before.size(), after.size());
  qsizetype head = 0;
  while (head < shorter && sameLetter(before[head], after[head])) {
    ++head;
  }
  qsizetype tail = 0;
  // Head and tail must not overlap: for "aa" and "aaa" head is 2 and tail stays 0, so position 2
  // maps to 3.
  while (tail < shorter - head &&
         sameLetter(before[before.size() - 1 - tail], after[after.size() - 1 - tail])) {
    ++tail;
  }
  if (head == 0 && tail == 0) {
    return -1;
  }
  // The tail first: text typed at the cursor ends the changed part.
  if (position >= before.size() - tail) {
    return int(after.size() - (before.size() - position));
  }
  if (position <= head) {
    return position;
  }
  return -1;
}
