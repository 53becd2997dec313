#pragma once

#include <QString>

// Where a cursor position in `before` belongs in `after`, when the program
// rewrites a field's text while the user edits it. Parts that stay the same
// apart from letter case (an upper-cased echo of the user's typing) keep
// the cursor beside them: a cursor in the unchanged tail keeps its distance
// from the end, one in the unchanged head its distance from the start.
// Returns -1 when the position lies in the rewritten part or the texts have
// nothing in common at either end.
int keptPosition(const QString& before, const QString& after, int position);
