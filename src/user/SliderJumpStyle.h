#pragma once

#include <QProxyStyle>

// Lets a left click on a slider's track put the handle where the click is, and hold it there
// for a drag, as users expect of a slider; the plain styles only page towards the click.
class SliderJumpStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override;
};
