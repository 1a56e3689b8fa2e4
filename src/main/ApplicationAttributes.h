#pragma once

namespace kalo::pc {

// The application-wide attributes every window of the product is drawn with. They only take
// effect when set before the QApplication exists, so each executable (and each test or tool
// that shows the windows) calls this first.
void setApplicationAttributes();

} // namespace kalo::pc
