<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AntiFlicker</name>
    <message>
        <location filename="../src/user/AntiFlicker.ui" line="+26"/>
        <source>Anti-Flicker</source>
        <translation>Anti-Flicker</translation>
    </message>
    <message>
        <location line="+118"/>
        <source>Off</source>
        <translation>Off</translation>
    </message>
    <message>
        <location filename="../src/user/AntiFlicker.cpp" line="+37"/>
        <source>Selected</source>
        <translation>Selected</translation>
    </message>
</context>
<context>
    <name>ControlPage</name>
    <message>
        <location filename="../src/user/ControlPage.cpp" line="+147"/>
        <source>Control</source>
        <translation>Control</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Smooth start and stop</source>
        <translation>Smooth start and stop</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Ramp time</source>
        <translation>Ramp time</translation>
    </message>
    <message>
        <location line="+1"/>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>A short press moves a small step</source>
        <translation>A short press moves a small step</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Slower when zoomed in</source>
        <translation>Slower when zoomed in</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Maximum pan speed</source>
        <translation>Maximum pan speed</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Maximum tilt speed</source>
        <translation>Maximum tilt speed</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Invert pan</source>
        <translation>Invert pan</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Invert tilt</source>
        <translation>Invert tilt</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Re-apply camera settings when plugged in</source>
        <translation>Re-apply camera settings when plugged in</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Local control API</source>
        <translation>Local control API</translation>
    </message>
</context>
<context>
    <name>DevUpgradeTable</name>
    <message>
        <location filename="../src/factory/DevUpgradeTable.cpp" line="+72"/>
        <source>Upgrade progress of %1</source>
        <translation>Upgrade progress of %1</translation>
    </message>
</context>
<context>
    <name>DirectionHandler</name>
    <message>
        <location filename="../src/user/DirectionHandler.cpp" line="+83"/>
        <source>Direction Pad</source>
        <translation>Direction Pad</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Drag the knob to turn the camera. The arrow keys turn it too; Home resets it.</source>
        <translation>Drag the knob to turn the camera. The arrow keys turn it too; Home resets it.</translation>
    </message>
</context>
<context>
    <name>DownloadFileDlg</name>
    <message>
        <location filename="../src/factory/DownloadFileDlg.cpp" line="+24"/>
        <source>Failed to get package info</source>
        <translation>Failed to get package info</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Failed to open pkg file</source>
        <translation>Failed to open pkg file</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Download error and failed to get package</source>
        <translation>Download error and failed to get package</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Firmware verify failed</source>
        <translation>Firmware verify failed</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Generate ugsys failed</source>
        <translation>Generate ugsys failed</translation>
    </message>
    <message>
        <location line="+61"/>
        <source>0MB/s - 0MB, total %1MB</source>
        <translation>0MB/s - 0MB, total %1MB</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>%1MB/s - %2MB, total %3MB</source>
        <translation>%1MB/s - %2MB, total %3MB</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>0MB/s - %1MB, total %2MB</source>
        <translation>0MB/s - %1MB, total %2MB</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Local package is up to date</source>
        <translation>Local package is up to date</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Download successfully</source>
        <translation>Download successfully</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Download timeout, please try again later!</source>
        <translation>Download timeout, please try again later!</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Download error: %1</source>
        <translation>Download error: %1</translation>
    </message>
    <message>
        <location filename="../src/factory/DownloadFileDlg.ui" line="+26"/>
        <source>Downloading Firmware</source>
        <translation>Downloading Firmware</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Looking for the newest package...</source>
        <translation>Looking for the newest package...</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Download Progress</source>
        <translation>Download Progress</translation>
    </message>
    <message>
        <location line="+38"/>
        <location filename="../src/factory/DownloadFileDlg.cpp" line="-72"/>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>DownloadProgress</name>
    <message>
        <location filename="../src/user/DownloadProgress.cpp" line="+18"/>
        <source>Failed to get package info</source>
        <translation>Failed to get package info</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Failed to open pkg file</source>
        <translation>Failed to open pkg file</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Download error and failed to get package</source>
        <translation>Download error and failed to get package</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Firmware verify failed</source>
        <translation>Firmware verify failed</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Generate ugsys failed</source>
        <translation>Generate ugsys failed</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Downloading Firmware</source>
        <translation>Downloading Firmware</translation>
    </message>
    <message>
        <location line="+55"/>
        <source>0MB/s - 0MB, total %1MB</source>
        <translation>0MB/s - 0MB, total %1MB</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>%1MB/s - %2MB, total %3MB</source>
        <translation>%1MB/s - %2MB, total %3MB</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Download error: %1</source>
        <translation>Download error: %1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>0MB/s - %1MB, total %2MB</source>
        <translation>0MB/s - %1MB, total %2MB</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Download timeout, please try again later!</source>
        <translation>Download timeout, please try again later!</translation>
    </message>
</context>
<context>
    <name>ForMoreUi</name>
    <message>
        <location filename="../src/user/ForMoreUi.ui" line="+26"/>
        <source>ForMore</source>
        <translation>ForMore</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>Export Log</source>
        <translation>Export Log</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Firmware Upgrade</source>
        <translation>Firmware Upgrade</translation>
    </message>
    <message>
        <location filename="../src/user/ForMoreUi.cpp" line="+51"/>
        <source>More</source>
        <translation>More</translation>
    </message>
    <message>
        <location line="+30"/>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Please insert device first!</source>
        <translation>Please insert device first!</translation>
    </message>
    <message>
        <location line="+25"/>
        <source>Saved to: %1</source>
        <translation>Saved to: %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Open Folder</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <location filename="../src/flows/LogExportFlow.cpp" line="+72"/>
        <source>Extracting Log</source>
        <translation>Extracting Log</translation>
    </message>
    <message>
        <location line="+1"/>
        <location filename="../src/user/ForMoreUi.cpp" line="+35"/>
        <source>Please waiting and keep the device connected!</source>
        <translation>Please waiting and keep the device connected!</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>Extract log failed, please try again later!</source>
        <translation>Extract log failed, please try again later!</translation>
    </message>
    <message>
        <location line="-2"/>
        <source>Extract log file successfully and device will reboot now!</source>
        <translation>Extract log file successfully and device will reboot now!</translation>
    </message>
    <message>
        <location filename="../src/flows/ManualUpgradeFlow.cpp" line="+73"/>
        <location filename="../src/user/ForMoreUi.cpp" line="-14"/>
        <source>No Device Connected</source>
        <translation>No Device Connected</translation>
    </message>
    <message>
        <location line="+1"/>
        <location filename="../src/user/ForMoreUi.cpp" line="+0"/>
        <source>Please insert device first and try again!</source>
        <translation>Please insert device first and try again!</translation>
    </message>
    <message>
        <location filename="../src/user/ForMoreUi.cpp" line="+41"/>
        <source>Choose Firmware</source>
        <translation>Choose Firmware</translation>
    </message>
    <message>
        <location line="-28"/>
        <source>Checking Firmware</source>
        <translation>Checking Firmware</translation>
    </message>
    <message>
        <location filename="../src/flows/ManualUpgradeFlow.cpp" line="-6"/>
        <source>Firmware Invalid</source>
        <translation>Firmware Invalid</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Please select valid firmware package and try again!</source>
        <translation>Please select valid firmware package and try again!</translation>
    </message>
</context>
<context>
    <name>Language</name>
    <message>
        <location filename="../src/user/Language.ui" line="+26"/>
        <source>Language Select</source>
        <translation>Language Select</translation>
    </message>
</context>
<context>
    <name>MainUserUi</name>
    <message>
        <location filename="../src/user/MainUserUi.ui" line="+26"/>
        <source>PRAVIX KivuCam</source>
        <translation>PRAVIX KivuCam</translation>
    </message>
    <message>
        <location line="+96"/>
        <source>Camera Control</source>
        <translation>Camera Control</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>System Setting</source>
        <translation>System Setting</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Opens the settings pane beside this window</source>
        <translation>Opens the settings pane beside this window</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Camera</source>
        <translation>Camera</translation>
    </message>
    <message>
        <location line="+7"/>
        <location filename="../src/user/MainUserUi.cpp" line="+146"/>
        <source>No device connected yet</source>
        <translation>No device connected yet</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Smart Shooting</source>
        <translation>Smart Shooting</translation>
    </message>
    <message>
        <location line="+16"/>
        <location line="+19"/>
        <source>AI Tracking</source>
        <translation>AI Tracking</translation>
    </message>
    <message>
        <location line="+3"/>
        <location filename="../src/user/MainUserUi.cpp" line="+415"/>
        <location line="+74"/>
        <location line="+1"/>
        <source>Tap Lock</source>
        <translation>Tap Lock</translation>
    </message>
    <message>
        <location line="+23"/>
        <location line="+19"/>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Zoom ratio from 1.0x to 2.0x</source>
        <translation>Zoom ratio from 1.0x to 2.0x</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>1.0x</source>
        <translation>1.0x</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Gimbal Control</source>
        <translation>Gimbal Control</translation>
    </message>
    <message>
        <location line="+16"/>
        <location line="+19"/>
        <source>Gimbal Reset</source>
        <translation>Gimbal Reset</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <location line="+33"/>
        <source>Preset Positions</source>
        <translation>Preset Positions</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Adds the camera&apos;s current position as a preset</source>
        <translation>Adds the camera&apos;s current position as a preset</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <location filename="../src/user/MainUserUi.cpp" line="-489"/>
        <source>Device starting up...</source>
        <translation>Device starting up...</translation>
    </message>
    <message>
        <location line="+188"/>
        <source>No Device Connected</source>
        <translation>No Device Connected</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Please insert device first and try again!</source>
        <translation>Please insert device first and try again!</translation>
    </message>
    <message>
        <location line="+226"/>
        <location line="+75"/>
        <source>Tap Unlock</source>
        <translation>Tap Unlock</translation>
    </message>
</context>
<context>
    <name>MsgInfoUi</name>
    <message>
        <location filename="../src/user/MsgInfoUi.ui" line="+194"/>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
</context>
<context>
    <name>MsgProgressUi</name>
    <message>
        <location filename="../src/user/MsgProgressUi.ui" line="+82"/>
        <source>Progress info</source>
        <translation>Progress info</translation>
    </message>
    <message>
        <location line="+67"/>
        <source>Close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>PresetPosition</name>
    <message>
        <location filename="../src/user/PresetPosition.cpp" line="+83"/>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <location line="+0"/>
        <location line="+119"/>
        <source>Rename</source>
        <translation>Rename</translation>
    </message>
    <message>
        <location line="-118"/>
        <source>Move left</source>
        <translation>Move left</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Move right</source>
        <translation>Move right</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Recall speed...</source>
        <translation>Recall speed...</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Preset Location %1</source>
        <translation>Preset Location %1</translation>
    </message>
    <message>
        <location line="+86"/>
        <source>Delete Preset</source>
        <translation>Delete Preset</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Delete the preset &quot;%1&quot;?</source>
        <translation>Delete the preset &quot;%1&quot;?</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>Please input name</source>
        <translation>Please input name</translation>
    </message>
    <message>
        <location line="+2"/>
        <location line="+26"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="-25"/>
        <location line="+26"/>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location line="-4"/>
        <source>Recall Speed</source>
        <translation>Recall Speed</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Speed in degrees per second for &quot;%1&quot;</source>
        <translation>Speed in degrees per second for &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>SystemSettingUi</name>
    <message>
        <location filename="../src/user/SystemSettingUi.ui" line="+20"/>
        <source>System Setting</source>
        <translation>System Setting</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>Software Version</source>
        <translation>Software Version</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>Update Software</source>
        <translation>Update Software</translation>
    </message>
    <message>
        <location line="+3"/>
        <location line="+61"/>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <location line="-38"/>
        <source>Firmware Version</source>
        <translation>Firmware Version</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>Update Firmware</source>
        <translation>Update Firmware</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Gesture Control</source>
        <translation>Gesture Control</translation>
    </message>
    <message>
        <location line="+50"/>
        <location line="+19"/>
        <source>Configure Video</source>
        <translation>Configure Video</translation>
    </message>
    <message>
        <location line="+34"/>
        <location line="+35"/>
        <source>Anti-Flicker</source>
        <translation>Anti-Flicker</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Opens the anti-flicker choices</source>
        <translation>Opens the anti-flicker choices</translation>
    </message>
    <message>
        <location line="+34"/>
        <source>Preset Position</source>
        <translation>Preset Position</translation>
    </message>
    <message>
        <location line="+50"/>
        <location line="+35"/>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <location line="-19"/>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>Opens the language choices</source>
        <translation>Opens the language choices</translation>
    </message>
    <message>
        <location line="+34"/>
        <location line="+19"/>
        <source>Control</source>
        <translation>Control</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Opens the steering and control settings</source>
        <translation>Opens the steering and control settings</translation>
    </message>
    <message>
        <location line="+34"/>
        <location line="+19"/>
        <source>More</source>
        <translation>More</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Opens log export and firmware upgrade</source>
        <translation>Opens log export and firmware upgrade</translation>
    </message>
    <message>
        <location filename="../src/user/SystemSettingUi.cpp" line="+51"/>
        <source>Off</source>
        <translation>Off</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>50Hz</source>
        <translation>50Hz</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>60Hz</source>
        <translation>60Hz</translation>
    </message>
    <message>
        <location line="+109"/>
        <source>Gesture Control, on</source>
        <translation>Gesture Control, on</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Gesture Control, off</source>
        <translation>Gesture Control, off</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Preset Position, on</source>
        <translation>Preset Position, on</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Preset Position, off</source>
        <translation>Preset Position, off</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>No Device Connected</source>
        <translation>No Device Connected</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Please insert device first and try again!</source>
        <translation>Please insert device first and try again!</translation>
    </message>
    <message>
        <location line="+225"/>
        <source>Firmware upgrade info</source>
        <translation>Firmware upgrade info</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Downloading Firmware</source>
        <translation>Downloading Firmware</translation>
    </message>
    <message>
        <location line="+76"/>
        <source>The installer could not be opened. The downloaded software is at:
%1</source>
        <translation>The installer could not be opened. The downloaded software is at:
%1</translation>
    </message>
    <message>
        <location filename="../src/flows/FirmwareUpdateFlow.cpp" line="+72"/>
        <source>Upgrade Notify Failed</source>
        <translation>Upgrade Notify Failed</translation>
    </message>
    <message>
        <location line="-3"/>
        <source>Notify device upgrade failed, please try again later!</source>
        <translation>Notify device upgrade failed, please try again later!</translation>
    </message>
    <message>
        <location filename="../src/user/SystemSettingUi.cpp" line="-23"/>
        <location line="+22"/>
        <source>Software upgrade info</source>
        <translation>Software upgrade info</translation>
    </message>
    <message>
        <location filename="../src/flows/SoftwareUpdateFlow.cpp" line="+69"/>
        <source>New software is available: </source>
        <translation>New software is available: </translation>
    </message>
    <message>
        <location line="+1"/>
        <source>!</source>
        <translation>!</translation>
    </message>
    <message>
        <location filename="../src/user/SystemSettingUi.cpp" line="-14"/>
        <source>Downloading Software</source>
        <translation>Downloading Software</translation>
    </message>
</context>
<context>
    <name>UpgradePcUi</name>
    <message>
        <location filename="../src/station/UpgradeStation.cpp" line="+239"/>
        <source>Null</source>
        <translation>Null</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <location line="+215"/>
        <location line="+7"/>
        <location line="+20"/>
        <source>Upgrading</source>
        <translation>Upgrading</translation>
    </message>
    <message>
        <location line="-12"/>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <location line="+51"/>
        <source>Successful</source>
        <translation>Successful</translation>
    </message>
    <message>
        <location line="-17"/>
        <source>Failed</source>
        <translation>Failed</translation>
    </message>
    <message>
        <location filename="../src/factory/UpgradePcUi.cpp" line="+82"/>
        <source>Kalo Upgrade Tool: %1</source>
        <translation>Kalo Upgrade Tool: %1</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Batch report saved: %1</source>
        <translation>Batch report saved: %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Open Report</source>
        <translation>Open Report</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>Valid</source>
        <translation>Valid</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Invalid</source>
        <translation>Invalid</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Please try again after upgrading</source>
        <translation>Please try again after upgrading</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>Software Version</source>
        <translation>Software Version</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Current software version: %1</source>
        <translation>Current software version: %1</translation>
    </message>
    <message>
        <location filename="../src/factory/UpgradePcUi.ui" line="+21"/>
        <source>Pravix Kivu 2P Upgrade Tool</source>
        <translation>Pravix Kivu 2P Upgrade Tool</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Firmware Name:</source>
        <translation>Firmware Name:</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Firmware Name</source>
        <translation>Firmware Name</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Firmware Size:</source>
        <translation>Firmware Size:</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Firmware Size</source>
        <translation>Firmware Size</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Upgrade Method:</source>
        <translation>Upgrade Method:</translation>
    </message>
    <message>
        <location line="+34"/>
        <source>Update Local Firmware</source>
        <translation>Update Local Firmware</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Device Upgrade Info:</source>
        <translation>Device Upgrade Info:</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Device Upgrade Info</source>
        <translation>Device Upgrade Info</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Device Address</source>
        <translation>Device Address</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Device UUID (Last 8 Bytes)</source>
        <translation>Device UUID (Last 8 Bytes)</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Device SN</source>
        <translation>Device SN</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Progress</source>
        <translation>Progress</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Result</source>
        <translation>Result</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Log</source>
        <translation>Log</translation>
    </message>
    <message>
        <location line="+33"/>
        <location line="+41"/>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <location line="-22"/>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Update Firmware</source>
        <translation>Update Firmware</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>About</source>
        <translation>About</translation>
    </message>
</context>
<context>
    <name>UpgradeProgress</name>
    <message>
        <location filename="../src/user/UpgradeProgress.cpp" line="+18"/>
        <source>Start to upgrade. Please do not disconnect!</source>
        <translation>Start to upgrade. Please do not disconnect!</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>Warning: Do not disconnect the device during upgrade, otherwise the device will crash!</source>
        <translation>Warning: Do not disconnect the device during upgrade, otherwise the device will crash!</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>The device did not report a reason.</source>
        <translation>The device did not report a reason.</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>Upgrade Failed</source>
        <translation>Upgrade Failed</translation>
    </message>
    <message>
        <location filename="../src/flows/UpgradeJudge.cpp" line="+93"/>
        <location filename="../src/station/UpgradeStation.cpp" line="+25"/>
        <location filename="../src/user/UpgradeProgress.cpp" line="+5"/>
        <source>No response from device for a long time, please restart device and try again!</source>
        <translation>No response from device for a long time, please restart device and try again!</translation>
    </message>
    <message>
        <location filename="../src/flows/UpgradeReadback.cpp" line="+61"/>
        <source>The device restarted with version %1 instead of %2.</source>
        <translation>The device restarted with version %1 instead of %2.</translation>
    </message>
</context>
<context>
    <name>kalo::pc::GlobalParams</name>
    <message>
        <location filename="../src/comm/GlobalParams.cpp" line="+57"/>
        <source>Preset Location </source>
        <translation>Preset Location </translation>
    </message>
</context>
<context>
    <name>kalo::pc::UvcDevice</name>
    <message>
        <location filename="../src/uvc/FirmwareQuery.cpp" line="+69"/>
        <source>Cannot get latest firmware info from server!</source>
        <translation>Cannot get latest firmware info from server!</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>New firmware is available: </source>
        <translation>New firmware is available: </translation>
    </message>
    <message>
        <location line="+1"/>
        <source>!</source>
        <translation>!</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Current firmware is up to date!</source>
        <translation>Current firmware is up to date!</translation>
    </message>
</context>
</TS>
