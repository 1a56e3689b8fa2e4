#pragma once

#include <QColor>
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
    // A row with its progress bar at 0 and the given result and log.
    void addRow(const QString& ip, const QString& key, const QString& sn, const QString& result,
                const QColor& colour, const QString& log);
    void removeRow(const QString& key);
    // The row whose key column holds `key`, or -1.
    int find(const QString& key) const;

    QString resultText(int row) const;
    bool isResultRed(int row) const;
    void setResult(int row, const QString& text, const QColor& colour);
    void setLog(int row, const QString& text);
    void setProgress(int row, int progress);

private:
    QTableWidget* table_;
};
