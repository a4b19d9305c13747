/*
 * Lets the user map each COM name to a device path, one grid row per COM number. The constructor
 * fills the boxes from the settings and the system's port list, and nothing is stored until accept
 * writes all rows back, so Cancel leaves the settings as they were.
 */
#include "app/acquisition/PortDevicesDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QSerialPortInfo>

#include "app/PortDevices.h"

PortDevicesDialog::PortDevicesDialog(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Port Devices"));
    auto* layout = new QGridLayout(this);
    QStringList systemPorts;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        systemPorts.append(info.systemLocation());
    }
    for (int com = kFirstComNumber; com <= kLastComNumber; ++com) {
        // The row is also the index into m_pathBoxes, which has four places, so the range of COM
        // numbers must not grow beyond four without enlarging the array.
        const int row = com - kFirstComNumber;
        auto* box = new QComboBox(this);
        // Being editable lets the box show a configured path that the system does not report at
        // the moment, for example that of an unplugged adapter.
        box->setEditable(true);
        box->addItems(systemPorts);
        box->setCurrentText(ConfiguredDevicePath(com));
        box->setMinimumContentsLength(24);
        m_pathBoxes[static_cast<size_t>(row)] = box;
        layout->addWidget(new QLabel(ComName(com), this), row, 0);
        layout->addWidget(box, row, 1);
        // The override is only noted beside the row. The box keeps the configured path, and that
        // is what OK stores.
        const QString override = DeviceOverride(com);
        if (!override.isEmpty()) {
            layout->addWidget(
                new QLabel(QStringLiteral("VELTA_%1 uses %2 for now").arg(ComName(com), override),
                           this),
                row, 2);
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &PortDevicesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PortDevicesDialog::reject);
    layout->addWidget(buttons, kLastComNumber, 0, 1, 3);
}

QComboBox* PortDevicesDialog::PathBox(int comNumber) const {
    // Numbers outside the range give null, so a caller that does not loop over the range has to
    // check.
    if (comNumber < kFirstComNumber || comNumber > kLastComNumber) return nullptr;
    return m_pathBoxes[static_cast<size_t>(comNumber - kFirstComNumber)];
}

void PortDevicesDialog::accept() {
    for (int com = kFirstComNumber; com <= kLastComNumber; ++com) {
        // Paths are stored as typed apart from surrounding spaces; whether such a device exists is
        // not checked here.
        SetConfiguredDevicePath(com, PathBox(com)->currentText().trimmed());
    }
    QDialog::accept();
}
