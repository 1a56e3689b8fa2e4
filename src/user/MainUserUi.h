#pragma once

#include <QMainWindow>

// The application's main window: a fixed 800 x 600 dark panel with the camera controls.
class MainUserUi : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainUserUi(QWidget* parent);
    ~MainUserUi() override;
};
