#pragma once

#include "station/StationRow.h"

#include <QString>

class QTableWidget;

// The station's six-column device table, one row per camera, rows found by the camera's
// key in the second column. The widget belongs to the station's form.
class DevUpgradeTable
{
public:
    enum Column : int {
        COL_IP = 0,
        COL_UUID = 1,
        COL_SN = 2,
        COL_PROGRESS = 3,
        COL_RESULT = 4,
        COL_LOG = 5,
    };

    explicit DevUpgradeTable(QTableWidget* table);

    void initLayout();
    // A new row showing `row`, its progress bar at 0.
    void addRow(const kalo::pc::StationRow& row);
    // The row with the same key shows `row`; nothing when there is none.
    void updateRow(const kalo::pc::StationRow& row);
    void removeRow(const QString& key);
    // The row whose key column holds `key`, or -1.
    int find(const QString& key) const;

private:
    void showResult(int row, const kalo::pc::StationRow& shown);

    QTableWidget* table_;
};
