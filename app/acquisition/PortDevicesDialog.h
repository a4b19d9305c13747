// "Port Devices...": which device path each of COM1 … COM4 stands for, chosen from the serial
// ports the system reports or typed in.
#pragma once

#include <QDialog>
#include <array>

class QComboBox;

class PortDevicesDialog : public QDialog {
  public:
    explicit PortDevicesDialog(QWidget* owner);

    // The path box of COM1 … COM4.
    QComboBox* PathBox(int comNumber) const;
    // Stores the paths in the settings and closes.
    void accept() override;

  private:
    std::array<QComboBox*, 4> m_pathBoxes{};
};
