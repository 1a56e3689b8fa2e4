#pragma once

#include <QString>

// File paths as the dialogs show them.
namespace PathText {

// The path in this platform's separators, with an invisible break opportunity after each
// separator and underscore: a path has no blank to wrap at and is often wider than a
// dialog, which would cut it off instead.
QString makeWrappable(const QString& path);

} // namespace PathText
