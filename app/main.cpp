#include <QApplication>

#include "app/CVeltaApp.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    CVeltaApp velta;
    if (!velta.InitInstance()) return 1;
    return QApplication::exec();
}
