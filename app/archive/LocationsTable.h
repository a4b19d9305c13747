// The editable table of a job's locations: one row per location, its cells the texts the user
// typed, checked only when they are saved or exported.
#pragma once

#include <QTableWidget>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "archive/Model.h"

class LocationsTable : public QTableWidget {
  public:
    // The columns, in the order of archive::kLocationColumns.
    enum Column { Id, File, Row, Nominal, Tmin, Description, ColumnCount };

    // `edited` runs after every change the user makes to the rows or their texts.
    LocationsTable(QWidget* parent, std::function<void()> edited);

    static QString ColumnTitle(int column);

    void SetLocations(const std::vector<archive::Location>& locations);
    void AppendRow(const std::vector<std::string>& texts);
    // The texts of every row that is not blank, and the table row each came from.
    struct Texts {
        std::vector<std::vector<std::string>> rows;
        std::vector<int> tableRows;
    };
    Texts RowTexts() const;
    // The gauge slots the rows name already (rows whose file and row are whole numbers).
    std::set<archive::Slot> TakenSlots() const;
    QString CellText(int row, int column) const;

    void AddRow();
    void RemoveSelectedRows();
    void FocusCell(int row, int column);

  private:
    void keyPressEvent(QKeyEvent* event) override;

    std::function<void()> m_edited;
};
