// Floor of the desktop program's start: a bare Qt main window with a menu bar, a toolbar and a
// status bar, titled by its first argument so the measuring script finds it as it finds Velta's.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Floor"));
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = file->addAction(QStringLiteral("Open"));
    open->setIcon(window.style()->standardIcon(QStyle::SP_DialogOpenButton));
    window.addToolBar(QStringLiteral("Standard"))->addAction(open);
    window.statusBar()->showMessage(QStringLiteral("Ready"));
    window.resize(800, 600);
    window.show();
    return QApplication::exec();
}
