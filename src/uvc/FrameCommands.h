#pragma once

#include <cstdint>

namespace kalo::pc {

// One vendor request: which unit of the camera receives it, its command set and id, and the
// length of the payload the application sends with it.
struct FrameCommand
{
    uint8_t receiver;
    uint8_t cmd_set;
    uint16_t cmd_id;
    int payload_len;
};

// Every request the application sends over the frame channel. The receiver addresses a unit
// of the camera (1 image, 2 gimbal, 3 tracking processor, 8 system); the upgrade indication
// goes to the image unit with the system's command set.
namespace FrameCommands {
inline constexpr FrameCommand kAiEnable{3, 3, 0x051, 2};
inline constexpr FrameCommand kAiGimbalSpeed{3, 3, 0x023, 13};
inline constexpr FrameCommand kGimbalAttitude{2, 2, 0x001, 0};
inline constexpr FrameCommand kGimbalSpeed{2, 2, 0x004, 6};
inline constexpr FrameCommand kGimbalSpeedPosition{2, 2, 0x006, 12};
inline constexpr FrameCommand kGimbalLock{2, 2, 0x022, 3};
inline constexpr FrameCommand kZoomRatio{1, 1, 0x283, 6};
inline constexpr FrameCommand kIndicateUpgrade{1, 8, 0x001, 1};
inline constexpr FrameCommand kUpgradeMode{8, 8, 0x066, 1};
inline constexpr FrameCommand kSerialNumber{8, 8, 0x063, 0};
inline constexpr FrameCommand kVersion{8, 8, 0x010, 0};
inline constexpr FrameCommand kUniqueId{8, 8, 0x060, 0};
inline constexpr FrameCommand kDeviceInfo{8, 8, 0x065, 0};
inline constexpr FrameCommand kChangeIpAddress{8, 8, 0x064, 5};
inline constexpr FrameCommand kStartUpgrade{8, 8, 0x061, 7};
} // namespace FrameCommands

} // namespace kalo::pc
