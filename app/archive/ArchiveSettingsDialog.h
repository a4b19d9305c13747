// Archive Settings: where the program's archive is, on this computer (an SQLite file) or shared
// (a PostgreSQL server), with a test of the connection that runs off the window's thread.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "archive/ArchiveSetting.h"

class ArchiveWorker;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct ArchiveFailure;

class ArchiveSettingsDialog : public QDialog {
  public:
    ArchiveSettingsDialog(const archive::ArchiveSetting& current, QWidget* parent);
    ~ArchiveSettingsDialog() override;

    // The setting as the dialog shows it (after Accepted: as the user left it).
    archive::ArchiveSetting Setting() const;
    // The password typed for Test Connection; empty when none was. Memory only.
    const std::string& Password() const { return m_password; }

    void TestConnection();

  private:
    QWidget* CreateThisComputer();
    QWidget* CreateShared();
    QWidget* CreateTestRow();
    QLabel* CreateEnvironmentNote();
    void ChooseFile();
    void ShowFile();
    void EnableChoice();
    void SetTesting(bool testing);
    void ShowConnected(const QString& archive);
    void ShowTestFailure(const ArchiveFailure& failure);
    QString SharedArchiveName() const;

    archive::ArchiveSetting m_setting;  // the fields the widgets do not hold (the file)
    std::string m_password;
    std::unique_ptr<ArchiveWorker> m_tester;
    QRadioButton* m_thisComputer = nullptr;
    QRadioButton* m_shared = nullptr;
    QLabel* m_file = nullptr;
    QPushButton* m_chooseFile = nullptr;
    QWidget* m_sharedFields = nullptr;
    QLineEdit* m_service = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_database = nullptr;
    QLineEdit* m_user = nullptr;
    QPushButton* m_test = nullptr;
    QLabel* m_result = nullptr;
};

// Shows Archive Settings over `parent`; once accepted, saves the setting and points `worker` at
// the archive it names (with the password typed, in memory only). True when accepted.
bool EditArchiveSettings(QWidget* parent, ArchiveWorker& worker);
