// The program's first window. Until the document manager's main window exists it
// is an empty window titled "Papyrant".
#pragma once

#include <QMainWindow>
#include <memory>

std::unique_ptr<QMainWindow> CreateStartWindow();
