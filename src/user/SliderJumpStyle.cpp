/*
 * Adds the left button to those that make a slider jump, keeping whatever the base style already
 * allows.
 */
#include "user/SliderJumpStyle.h"

int SliderJumpStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                               QStyleHintReturn* returned) const
{
    const int base = QProxyStyle::styleHint(hint, option, widget, returned);
    if (hint == SH_Slider_AbsoluteSetButtons)
        return base | Qt::LeftButton;
    return base;
}
