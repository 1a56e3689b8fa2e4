#include "factory/DevUpgradeTable.h"

#include <QColor>
#include <QCoreApplication>
#include <QHeaderView>
#include <QProgressBar>
#include <QTableWidget>

using kalo::pc::StationRow;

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

QColor toneColour(StationRow::Tone tone)
{
    switch (tone) {
    case StationRow::WORKING:
        return Qt::yellow;
    case StationRow::FAILING:
        return Qt::red;
    case StationRow::PASSED:
        return Qt::green;
    case StationRow::NEUTRAL:
        break;
    }
    return Qt::gray;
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

void DevUpgradeTable::addRow(const StationRow& shown)
{
    const int row = table_->rowCount();
    table_->insertRow(row);
    table_->setItem(row, COL_IP, newItem(shown.ip, Qt::AlignCenter));
    table_->setItem(row, COL_UUID, newItem(shown.key, Qt::AlignCenter));
    table_->setItem(row, COL_SN, newItem(shown.sn, Qt::AlignCenter));
    auto* bar = new QProgressBar;
    // Screen readers read the cells of a row one by one; the bar says whose progress it shows.
    bar->setAccessibleName(QCoreApplication::translate("DevUpgradeTable", "Upgrade progress of %1")
                               .arg(shown.sn.isEmpty() ? shown.key : shown.sn));
    bar->setRange(0, 100);
    bar->setValue(0);
    table_->setCellWidget(row, COL_PROGRESS, bar);
    table_->setItem(row, COL_RESULT, newItem(QString(), Qt::AlignCenter));
    table_->setItem(row, COL_LOG, newItem(QString(), Qt::AlignLeft | Qt::AlignVCenter));
    showResult(row, shown);
}

void DevUpgradeTable::updateRow(const StationRow& shown)
{
    const int row = find(shown.key);
    if (row < 0)
        return;
    showResult(row, shown);
    if (auto* bar = qobject_cast<QProgressBar*>(table_->cellWidget(row, COL_PROGRESS)))
        bar->setValue(shown.progress);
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

void DevUpgradeTable::showResult(int row, const StationRow& shown)
{
    QTableWidgetItem* item = table_->item(row, COL_RESULT);
    item->setText(shown.result);
    item->setBackground(toneColour(shown.tone));
    table_->item(row, COL_LOG)->setText(shown.log);
}
