#include "user/MainUserUi.h"

#include <QDebug>
#include <QIcon>

MainUserUi::MainUserUi(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName("MainUserUi");
    setWindowTitle("PRAVIX KivuCam");
    setWindowIcon(QIcon(":/source/image/icon/kivu_icon.ico"));
    setFixedSize(800, 600);
    setStyleSheet("QMainWindow#MainUserUi { background-color: black; }");
}

MainUserUi::~MainUserUi()
{
    qDebug() << "***[" << Q_FUNC_INFO << "]***";
}
