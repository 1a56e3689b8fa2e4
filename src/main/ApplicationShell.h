#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace kalo::pc {

// The start-up and tear-down sequence that every executable of the product shares: each
// one only says which window it shows.
using MainWindowFactory = std::function<std::unique_ptr<QWidget>()>;

int runApplication(int argc, char** argv, const MainWindowFactory& createMainWindow);
// The same for a program of which one instance runs per user and data tree: a launch while
// it already runs shows the running window and returns 0 (1 when the running one does not
// answer) before any camera or setting is touched.
int runApplication(int argc, char** argv, const QString& single_instance,
                   const MainWindowFactory& createMainWindow);

} // namespace kalo::pc

// Global, not namespaced: the system-information records carry "void printSysInfo()" as
// their function name.
void printSysInfo();
