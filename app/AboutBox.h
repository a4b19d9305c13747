// The About box: the program's version and its maker's notice, closed with OK.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
  public:
    explicit CAboutDlg(QWidget* owner);
};

// Shows the About box modally.
void ShowAboutBox(QWidget* owner);
