<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AntiFlicker</name>
    <message>
        <location filename="../src/user/AntiFlicker.ui" line="+26"/>
        <source>Anti-Flicker</source>
        <translation>抗闪烁</translation>
    </message>
    <message>
        <location line="+118"/>
        <source>Off</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../src/user/AntiFlicker.cpp" line="+37"/>
        <source>Selected</source>
        <translation>已选择</translation>
    </message>
</context>
<context>
    <name>ControlPage</name>
    <message>
        <location filename="../src/user/ControlPage.cpp" line="+147"/>
        <source>Control</source>
        <translation>控制</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Smooth start and stop</source>
        <translation>平滑启动与停止</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Ramp time</source>
        <translation>加减速时间</translation>
    </message>
    <message>
        <location line="+1"/>
        <source> ms</source>
        <translation>毫秒</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>A short press moves a small step</source>
        <translation>短按时微调一小步</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Slower when zoomed in</source>
        <translation>放大时降低速度</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Maximum pan speed</source>
        <translation>最大水平转动速度</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Maximum tilt speed</source>
        <translation>最大俯仰速度</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Invert pan</source>
        <translation>反转水平方向</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Invert tilt</source>
        <translation>反转俯仰方向</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Re-apply camera settings when plugged in</source>
        <translation>插入时重新应用摄像头设置</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Local control API</source>
        <translation>本地控制接口</translation>
    </message>
</context>
<context>
    <name>DevUpgradeTable</name>
    <message>
        <location filename="../src/factory/DevUpgradeTable.cpp" line="+72"/>
        <source>Upgrade progress of %1</source>
        <translation>%1 的升级进度</translation>
    </message>
</context>
<context>
    <name>DirectionHandler</name>
    <message>
        <location filename="../src/user/DirectionHandler.cpp" line="+83"/>
        <source>Direction Pad</source>
        <translation>方向控制盘</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Drag the knob to turn the camera. The arrow keys turn it too; Home resets it.</source>
        <translation>拖动摇杆可转动相机。方向键也可转动相机；Home 键使其复位。</translation>
    </message>
</context>
<context>
    <name>DownloadFileDlg</name>
    <message>
        <location filename="../src/factory/DownloadFileDlg.cpp" line="+24"/>
        <source>Failed to get package info</source>
        <translation>获取升级包信息失败</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Failed to open pkg file</source>
        <translation>打开升级包文件失败</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Download error and failed to get package</source>
        <translation>下载出错，未能获取升级包</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Firmware verify failed</source>
        <translation>固件校验失败</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Generate ugsys failed</source>
        <translation>生成 ugsys 失败</translation>
    </message>
    <message>
        <location line="+61"/>
        <source>0MB/s - 0MB, total %1MB</source>
        <translation>0MB/s - 0MB，共 %1MB</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>%1MB/s - %2MB, total %3MB</source>
        <translation>%1MB/s - %2MB，共 %3MB</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>0MB/s - %1MB, total %2MB</source>
        <translation>0MB/s - %1MB，共 %2MB</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Local package is up to date</source>
        <translation>本地升级包已是最新</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Download successfully</source>
        <translation>下载成功</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Download timeout, please try again later!</source>
        <translation>下载超时，请稍后重试！</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Download error: %1</source>
        <translation>下载出错：%1</translation>
    </message>
    <message>
        <location filename="../src/factory/DownloadFileDlg.ui" line="+26"/>
        <source>Downloading Firmware</source>
        <translation>正在下载固件</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Looking for the newest package...</source>
        <translation>正在查找最新升级包...</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Download Progress</source>
        <translation>下载进度</translation>
    </message>
    <message>
        <location line="+38"/>
        <location filename="../src/factory/DownloadFileDlg.cpp" line="-72"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>DownloadProgress</name>
    <message>
        <location filename="../src/user/DownloadProgress.cpp" line="+18"/>
        <source>Failed to get package info</source>
        <translation>获取升级包信息失败</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Failed to open pkg file</source>
        <translation>打开升级包文件失败</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Download error and failed to get package</source>
        <translation>下载出错，未能获取升级包</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Firmware verify failed</source>
        <translation>固件校验失败</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Generate ugsys failed</source>
        <translation>生成 ugsys 失败</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Downloading Firmware</source>
        <translation>正在下载固件</translation>
    </message>
    <message>
        <location line="+55"/>
        <source>0MB/s - 0MB, total %1MB</source>
        <translation>0MB/s - 0MB，共 %1MB</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>%1MB/s - %2MB, total %3MB</source>
        <translation>%1MB/s - %2MB，共 %3MB</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Download error: %1</source>
        <translation>下载出错：%1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>0MB/s - %1MB, total %2MB</source>
        <translation>0MB/s - %1MB，共 %2MB</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Download timeout, please try again later!</source>
        <translation>下载超时，请稍后重试！</translation>
    </message>
</context>
<context>
    <name>ForMoreUi</name>
    <message>
        <location filename="../src/user/ForMoreUi.ui" line="+26"/>
        <source>ForMore</source>
        <translation>更多</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>Export Log</source>
        <translation>导出日志</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Firmware Upgrade</source>
        <translation>固件升级</translation>
    </message>
    <message>
        <location filename="../src/user/ForMoreUi.cpp" line="+51"/>
        <source>More</source>
        <translation>更多</translation>
    </message>
    <message>
        <location line="+30"/>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Please insert device first!</source>
        <translation>请先插入设备！</translation>
    </message>
    <message>
        <location line="+25"/>
        <source>Saved to: %1</source>
        <translation>已保存到：%1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Open Folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <location filename="../src/flows/LogExportFlow.cpp" line="+72"/>
        <source>Extracting Log</source>
        <translation>正在提取日志</translation>
    </message>
    <message>
        <location line="+1"/>
        <location filename="../src/user/ForMoreUi.cpp" line="+35"/>
        <source>Please waiting and keep the device connected!</source>
        <translation>请稍候，并保持设备连接！</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>Extract log failed, please try again later!</source>
        <translation>提取日志失败，请稍后重试！</translation>
    </message>
    <message>
        <location line="-2"/>
        <source>Extract log file successfully and device will reboot now!</source>
        <translation>日志文件提取成功，设备即将重启！</translation>
    </message>
    <message>
        <location filename="../src/flows/ManualUpgradeFlow.cpp" line="+73"/>
        <location filename="../src/user/ForMoreUi.cpp" line="-14"/>
        <source>No Device Connected</source>
        <translation>未连接设备</translation>
    </message>
    <message>
        <location line="+1"/>
        <location filename="../src/user/ForMoreUi.cpp" line="+0"/>
        <source>Please insert device first and try again!</source>
        <translation>请先插入设备后重试！</translation>
    </message>
    <message>
        <location filename="../src/user/ForMoreUi.cpp" line="+41"/>
        <source>Choose Firmware</source>
        <translation>选择固件</translation>
    </message>
    <message>
        <location line="-28"/>
        <source>Checking Firmware</source>
        <translation>正在检查固件</translation>
    </message>
    <message>
        <location filename="../src/flows/ManualUpgradeFlow.cpp" line="-6"/>
        <source>Firmware Invalid</source>
        <translation>固件无效</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Please select valid firmware package and try again!</source>
        <translation>请选择有效的固件包后重试！</translation>
    </message>
</context>
<context>
    <name>Language</name>
    <message>
        <location filename="../src/user/Language.ui" line="+26"/>
        <source>Language Select</source>
        <translation>语言选择</translation>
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
        <translation>相机控制</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>System Setting</source>
        <translation>系统设置</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Opens the settings pane beside this window</source>
        <translation>在此窗口旁打开设置面板</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Camera</source>
        <translation>相机</translation>
    </message>
    <message>
        <location line="+7"/>
        <location filename="../src/user/MainUserUi.cpp" line="+146"/>
        <source>No device connected yet</source>
        <translation>暂无设备连接</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Smart Shooting</source>
        <translation>智能拍摄</translation>
    </message>
    <message>
        <location line="+16"/>
        <location line="+19"/>
        <source>AI Tracking</source>
        <translation>AI 追踪</translation>
    </message>
    <message>
        <location line="+3"/>
        <location filename="../src/user/MainUserUi.cpp" line="+415"/>
        <location line="+74"/>
        <location line="+1"/>
        <source>Tap Lock</source>
        <translation>点击锁定</translation>
    </message>
    <message>
        <location line="+23"/>
        <location line="+19"/>
        <source>Zoom</source>
        <translation>变焦</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Zoom ratio from 1.0x to 2.0x</source>
        <translation>变焦倍率 1.0x 至 2.0x</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>1.0x</source>
        <translation>1.0x</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Gimbal Control</source>
        <translation>云台控制</translation>
    </message>
    <message>
        <location line="+16"/>
        <location line="+19"/>
        <source>Gimbal Reset</source>
        <translation>云台复位</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Reset</source>
        <translation>复位</translation>
    </message>
    <message>
        <location line="+33"/>
        <source>Preset Positions</source>
        <translation>预置位</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Adds the camera&apos;s current position as a preset</source>
        <translation>将相机当前位置添加为预置位</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <location filename="../src/user/MainUserUi.cpp" line="-489"/>
        <source>Device starting up...</source>
        <translation>设备启动中...</translation>
    </message>
    <message>
        <location line="+188"/>
        <source>No Device Connected</source>
        <translation>未连接设备</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Please insert device first and try again!</source>
        <translation>请先插入设备后重试！</translation>
    </message>
    <message>
        <location line="+226"/>
        <location line="+75"/>
        <source>Tap Unlock</source>
        <translation>点击解锁</translation>
    </message>
</context>
<context>
    <name>MsgInfoUi</name>
    <message>
        <location filename="../src/user/MsgInfoUi.ui" line="+194"/>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Yes</source>
        <translation>是</translation>
    </message>
</context>
<context>
    <name>MsgProgressUi</name>
    <message>
        <location filename="../src/user/MsgProgressUi.ui" line="+82"/>
        <source>Progress info</source>
        <translation>进度信息</translation>
    </message>
    <message>
        <location line="+67"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>PresetPosition</name>
    <message>
        <location filename="../src/user/PresetPosition.cpp" line="+83"/>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <location line="+0"/>
        <location line="+119"/>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <location line="-118"/>
        <source>Move left</source>
        <translation>左移</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Move right</source>
        <translation>右移</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Recall speed...</source>
        <translation>调用速度...</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Preset Location %1</source>
        <translation>预置位 %1</translation>
    </message>
    <message>
        <location line="+86"/>
        <source>Delete Preset</source>
        <translation>删除预置位</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Delete the preset &quot;%1&quot;?</source>
        <translation>确定删除预置位“%1”吗？</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>Please input name</source>
        <translation>请输入名称</translation>
    </message>
    <message>
        <location line="+2"/>
        <location line="+26"/>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <location line="-25"/>
        <location line="+26"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location line="-4"/>
        <source>Recall Speed</source>
        <translation>调用速度</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Speed in degrees per second for &quot;%1&quot;</source>
        <translation>“%1”的速度（度/秒）</translation>
    </message>
</context>
<context>
    <name>SystemSettingUi</name>
    <message>
        <location filename="../src/user/SystemSettingUi.ui" line="+20"/>
        <source>System Setting</source>
        <translation>系统设置</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>Software Version</source>
        <translation>软件版本</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>Update Software</source>
        <translation>更新软件</translation>
    </message>
    <message>
        <location line="+3"/>
        <location line="+61"/>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <location line="-38"/>
        <source>Firmware Version</source>
        <translation>固件版本</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>Update Firmware</source>
        <translation>更新固件</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Gesture Control</source>
        <translation>手势控制</translation>
    </message>
    <message>
        <location line="+50"/>
        <location line="+19"/>
        <source>Configure Video</source>
        <translation>视频配置</translation>
    </message>
    <message>
        <location line="+34"/>
        <location line="+35"/>
        <source>Anti-Flicker</source>
        <translation>抗闪烁</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Opens the anti-flicker choices</source>
        <translation>打开抗闪烁选项</translation>
    </message>
    <message>
        <location line="+34"/>
        <source>Preset Position</source>
        <translation>预置位</translation>
    </message>
    <message>
        <location line="+50"/>
        <location line="+35"/>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <location line="-19"/>
        <source>English</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>Opens the language choices</source>
        <translation>打开语言选项</translation>
    </message>
    <message>
        <location line="+34"/>
        <location line="+19"/>
        <source>Control</source>
        <translation>控制</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Opens the steering and control settings</source>
        <translation>打开转向与控制设置</translation>
    </message>
    <message>
        <location line="+34"/>
        <location line="+19"/>
        <source>More</source>
        <translation>更多</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Opens log export and firmware upgrade</source>
        <translation>打开日志导出和固件升级</translation>
    </message>
    <message>
        <location filename="../src/user/SystemSettingUi.cpp" line="+51"/>
        <source>Off</source>
        <translation>关闭</translation>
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
        <translation>手势控制，开</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Gesture Control, off</source>
        <translation>手势控制，关</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Preset Position, on</source>
        <translation>预置位，开</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Preset Position, off</source>
        <translation>预置位，关</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>No Device Connected</source>
        <translation>未连接设备</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Please insert device first and try again!</source>
        <translation>请先插入设备后重试！</translation>
    </message>
    <message>
        <location line="+225"/>
        <source>Firmware upgrade info</source>
        <translation>固件升级信息</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Downloading Firmware</source>
        <translation>正在下载固件</translation>
    </message>
    <message>
        <location line="+76"/>
        <source>The installer could not be opened. The downloaded software is at:
%1</source>
        <translation>无法打开安装程序。已下载的软件位于：
%1</translation>
    </message>
    <message>
        <location filename="../src/flows/FirmwareUpdateFlow.cpp" line="+72"/>
        <source>Upgrade Notify Failed</source>
        <translation>升级通知失败</translation>
    </message>
    <message>
        <location line="-3"/>
        <source>Notify device upgrade failed, please try again later!</source>
        <translation>通知设备升级失败，请稍后重试！</translation>
    </message>
    <message>
        <location filename="../src/user/SystemSettingUi.cpp" line="-23"/>
        <location line="+22"/>
        <source>Software upgrade info</source>
        <translation>软件升级信息</translation>
    </message>
    <message>
        <location filename="../src/flows/SoftwareUpdateFlow.cpp" line="+69"/>
        <source>New software is available: </source>
        <translation>发现新版本软件：</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>!</source>
        <translation>！</translation>
    </message>
    <message>
        <location filename="../src/user/SystemSettingUi.cpp" line="-14"/>
        <source>Downloading Software</source>
        <translation>正在下载软件</translation>
    </message>
</context>
<context>
    <name>UpgradePcUi</name>
    <message>
        <location filename="../src/station/UpgradeStation.cpp" line="+239"/>
        <source>Null</source>
        <translation>无</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <location line="+215"/>
        <location line="+7"/>
        <location line="+20"/>
        <source>Upgrading</source>
        <translation>升级中</translation>
    </message>
    <message>
        <location line="-12"/>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <location line="+51"/>
        <source>Successful</source>
        <translation>成功</translation>
    </message>
    <message>
        <location line="-17"/>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <location filename="../src/factory/UpgradePcUi.cpp" line="+82"/>
        <source>Kalo Upgrade Tool: %1</source>
        <translation>卡洛升级工具：%1</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Batch report saved: %1</source>
        <translation>批次报告已保存：%1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Open Report</source>
        <translation>打开报告</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>Valid</source>
        <translation>合法</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Invalid</source>
        <translation>不合法</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Please try again after upgrading</source>
        <translation>请在升级完成后重试</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>Software Version</source>
        <translation>软件版本</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Current software version: %1</source>
        <translation>当前软件版本：%1</translation>
    </message>
    <message>
        <location filename="../src/factory/UpgradePcUi.ui" line="+21"/>
        <source>Pravix Kivu 2P Upgrade Tool</source>
        <translation>Pravix Kivu 2P 升级工具</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Firmware Name:</source>
        <translation>固件名称：</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Firmware Name</source>
        <translation>固件名称</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Firmware Size:</source>
        <translation>固件大小：</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Firmware Size</source>
        <translation>固件大小</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Upgrade Method:</source>
        <translation>升级方式：</translation>
    </message>
    <message>
        <location line="+34"/>
        <source>Update Local Firmware</source>
        <translation>更新本地固件</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Device Upgrade Info:</source>
        <translation>设备升级信息：</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Device Upgrade Info</source>
        <translation>设备升级信息</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Device Address</source>
        <translation>设备地址</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Device UUID (Last 8 Bytes)</source>
        <translation>设备UUID(后8字节)</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Device SN</source>
        <translation>设备SN</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Progress</source>
        <translation>进度</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Result</source>
        <translation>结果</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Log</source>
        <translation>日志</translation>
    </message>
    <message>
        <location line="+33"/>
        <location line="+41"/>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <location line="-22"/>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Update Firmware</source>
        <translation>更新固件</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>About</source>
        <translation>关于</translation>
    </message>
</context>
<context>
    <name>UpgradeProgress</name>
    <message>
        <location filename="../src/user/UpgradeProgress.cpp" line="+18"/>
        <source>Start to upgrade. Please do not disconnect!</source>
        <translation>开始升级。请勿断开连接！</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>Warning: Do not disconnect the device during upgrade, otherwise the device will crash!</source>
        <translation>警告：升级过程中请勿断开设备，否则设备将出现故障！</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>The device did not report a reason.</source>
        <translation>设备未报告失败原因。</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>Upgrade Failed</source>
        <translation>升级失败</translation>
    </message>
    <message>
        <location filename="../src/flows/UpgradeJudge.cpp" line="+93"/>
        <location filename="../src/station/UpgradeStation.cpp" line="+25"/>
        <location filename="../src/user/UpgradeProgress.cpp" line="+5"/>
        <source>No response from device for a long time, please restart device and try again!</source>
        <translation>设备长时间无响应，请重启设备后重试！</translation>
    </message>
    <message>
        <location filename="../src/flows/UpgradeReadback.cpp" line="+61"/>
        <source>The device restarted with version %1 instead of %2.</source>
        <translation>设备重启后的版本为 %1，而不是 %2。</translation>
    </message>
</context>
<context>
    <name>kalo::pc::GlobalParams</name>
    <message>
        <location filename="../src/comm/GlobalParams.cpp" line="+57"/>
        <source>Preset Location </source>
        <translation>预置位 </translation>
    </message>
</context>
<context>
    <name>kalo::pc::UvcDevice</name>
    <message>
        <location filename="../src/uvc/FirmwareQuery.cpp" line="+69"/>
        <source>Cannot get latest firmware info from server!</source>
        <translation>无法从服务器获取最新固件信息！</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>New firmware is available: </source>
        <translation>发现新版本固件：</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>!</source>
        <translation>！</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Current firmware is up to date!</source>
        <translation>当前固件已是最新版本！</translation>
    </message>
</context>
</TS>
