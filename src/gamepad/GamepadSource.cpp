/*
 * Registers the event enums under the qualified names used in the signals, which queued
 * connections look up.
 */
#include "gamepad/GamepadSource.h"

namespace kalo::pc {

GamepadSource::GamepadSource(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<kalo::pc::GamepadAxis>("kalo::pc::GamepadAxis");
    qRegisterMetaType<kalo::pc::GamepadButton>("kalo::pc::GamepadButton");
}

GamepadSource::~GamepadSource() = default;

} // namespace kalo::pc
