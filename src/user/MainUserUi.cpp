#include "user/MainUserUi.h"

#include <QDebug>

MainUserUi::MainUserUi(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName("MainUserUi");
    setWindowTitle("PRAVIX KivuCam");
    setFixedSize(800, 600);
    setStyleSheet("QMainWindow#MainUserUi { background-color: black; }");
}

MainUserUi::~MainUserUi()
{
    qDebug() << "***[" << Q_FUNC_INFO << "]***";
}
