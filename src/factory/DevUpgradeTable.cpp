/*
 * Draws the station's cameras as table rows and addresses them by key. Callers turn a key into a
 * row number with find() and should pass that number to the accessors at once, because removing a
 * row shifts those below it. The red background of the result cell doubles as state: setResult()
 * paints it and isResultRed() reads it back.
 */
#include "factory/DevUpgradeTable.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QTableWidget>

namespace {

constexpr int kWideColumn = 150;
constexpr int kResultColumn = 100;

QTableWidgetItem* newItem(const QString& text, Qt::Alignment alignment)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    // Setting the flags outright drops the editable one a new item starts with.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

DevUpgradeTable::DevUpgradeTable(QTableWidget* table)
    : table_(table)
{
}

void DevUpgradeTable::initLayout()
{
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(true);
    QHeaderView* header = table_->horizontalHeader();
    for (int column = COL_IP; column <= COL_PROGRESS; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        // The loop covers the key column too; its fixed mode is replaced just below.
        table_->setColumnWidth(column, kWideColumn);
    }
    // Sixteen hexadecimal characters need more than the other columns' width in most fonts,
    // and a key cut short hides the very digits that tell two cameras apart.
    header->setSectionResizeMode(COL_UUID, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(COL_RESULT, QHeaderView::Fixed);
    table_->setColumnWidth(COL_RESULT, kResultColumn);
    header->setSectionResizeMode(COL_LOG, QHeaderView::Stretch);
}

void DevUpgradeTable::addRow(const QString& ip, const QString& key, const QString& sn,
                             const QString& result, const QColor& colour, const QString& log)
{
    // The row count before insertion is the index of the new last row.
    const int row = table_->rowCount();
    table_->insertRow(row);
    table_->setItem(row, COL_IP, newItem(ip, Qt::AlignCenter));
    table_->setItem(row, COL_UUID, newItem(key, Qt::AlignCenter));
    table_->setItem(row, COL_SN, newItem(sn, Qt::AlignCenter));
    auto* bar = new QProgressBar;
    bar->setRange(0, 100);
    bar->setValue(0);
    // The table takes ownership of the bar, as it does of the items, and deletes it with the row.
    table_->setCellWidget(row, COL_PROGRESS, bar);
    table_->setItem(row, COL_RESULT, newItem(result, Qt::AlignCenter));
    table_->item(row, COL_RESULT)->setBackground(colour);
    table_->setItem(row, COL_LOG, newItem(log, Qt::AlignLeft | Qt::AlignVCenter));
}

void DevUpgradeTable::removeRow(const QString& key)
{
    const int row = find(key);
    if (row >= 0)
        table_->removeRow(row);
}

int DevUpgradeTable::find(const QString& key) const
{
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QTableWidgetItem* item = table_->item(row, COL_UUID);
        // A cell never filled has no item, so the pointer is tested before its text.
        if (item != nullptr && item->text() == key)
            return row;
    }
    return -1;
}

QString DevUpgradeTable::resultText(int row) const
{
    // The row must exist and have been filled by addRow(), as the item is used without a test.
    return table_->item(row, COL_RESULT)->text();
}

bool DevUpgradeTable::isResultRed(int row) const
{
    return table_->item(row, COL_RESULT)->background().color() == QColor(Qt::red);
}

void DevUpgradeTable::setResult(int row, const QString& text, const QColor& colour)
{
    QTableWidgetItem* item = table_->item(row, COL_RESULT);
    item->setText(text);
    item->setBackground(colour);
}

void DevUpgradeTable::setLog(int row, const QString& text)
{
    table_->item(row, COL_LOG)->setText(text);
}

void DevUpgradeTable::setProgress(int row, int progress)
{
    // Unlike the text setters, this ignores a row that has no bar.
    if (auto* bar = qobject_cast<QProgressBar*>(table_->cellWidget(row, COL_PROGRESS)))
        bar->setValue(progress);
}
