#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace kalo::pc {

// The start-up and tear-down sequence that every executable of the product shares: each
// one only says which window it shows.
using MainWindowFactory = std::function<std::unique_ptr<QWidget>()>;

int runApplication(int argc, char** argv, const MainWindowFactory& createMainWindow);

} // namespace kalo::pc

// Global, not namespaced: the system-information records carry "void printSysInfo()" as
// their function name.
void printSysInfo();
