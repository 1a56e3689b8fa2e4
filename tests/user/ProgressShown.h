#pragma once

#include "user/MsgProgressUi.h"

#include <QLabel>
#include <QProgressBar>
#include <QString>

// What a progress dialog shows: the bar, the percentage text, the info text and the colour
// that ends the info label's style.
struct ProgressShown
{
    int bar;
    QString percentage;
    QString info;
    QString colour;

    static ProgressShown of(MsgProgressUi& dialog)
    {
        static const QString style
            = "padding-left:20px;\npadding-right:20px;\nfont-size:13px;\npadding-top:8px;\n";
        auto* info = dialog.findChild<QLabel*>("lbInfo");
        QString colour = info->styleSheet();
        if (colour.startsWith(style))
            colour.remove(0, style.size());
        return {dialog.findChild<QProgressBar*>("pbProgress")->value(),
                dialog.findChild<QLabel*>("lbProgress")->text(), info->text(), colour};
    }
};
