<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_HK">
<context>
    <name>AntiFlicker</name>
    <message>
        <location filename="../src/user/AntiFlicker.ui" line="+26"/>
        <source>Anti-Flicker</source>
        <translation>抗閃爍</translation>
    </message>
    <message>
        <location line="+118"/>
        <source>Off</source>
        <translation>關閉</translation>
    </message>
    <message>
        <location filename="../src/user/AntiFlicker.cpp" line="+37"/>
        <source>Selected</source>
        <translation>已選擇</translation>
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
        <translation>平滑啟動與停止</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Ramp time</source>
        <translation>加減速時間</translation>
    </message>
    <message>
        <location line="+1"/>
        <source> ms</source>
        <translation>毫秒</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>A short press moves a small step</source>
        <translation>短按時微調一小步</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Slower when zoomed in</source>
        <translation>放大時降低速度</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Maximum pan speed</source>
        <translation>最大水平轉動速度</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Maximum tilt speed</source>
        <translation>最大俯仰速度</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Invert pan</source>
        <translation>反轉水平方向</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Invert tilt</source>
        <translation>反轉俯仰方向</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Re-apply camera settings when plugged in</source>
        <translation>插入時重新套用鏡頭設定</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Local control API</source>
        <translation>本機控制介面</translation>
    </message>
</context>
<context>
    <name>DevUpgradeTable</name>
    <message>
        <location filename="../src/factory/DevUpgradeTable.cpp" line="+72"/>
        <source>Upgrade progress of %1</source>
        <translation>%1 的升級進度</translation>
    </message>
</context>
<context>
    <name>DirectionHandler</name>
    <message>
        <location filename="../src/user/DirectionHandler.cpp" line="+83"/>
        <source>Direction Pad</source>
        <translation>方向控制盤</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Drag the knob to turn the camera. The arrow keys turn it too; Home resets it.</source>
        <translation>拖動搖桿可轉動相機。方向鍵亦可轉動相機；Home 鍵令其復位。</translation>
    </message>
</context>
<context>
    <name>DownloadFileDlg</name>
    <message>
        <location filename="../src/factory/DownloadFileDlg.cpp" line="+24"/>
        <source>Failed to get package info</source>
        <translation>獲取升級包資訊失敗</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Failed to open pkg file</source>
        <translation>打開升級包文件失敗</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Download error and failed to get package</source>
        <translation>下載出錯，未能獲取升級包</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Firmware verify failed</source>
        <translation>韌件校驗失敗</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Generate ugsys failed</source>
        <translation>生成 ugsys 失敗</translation>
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
        <translation>本地升級包已是最新</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Download successfully</source>
        <translation>下載成功</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Download timeout, please try again later!</source>
        <translation>下載逾時，請稍後再試！</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Download error: %1</source>
        <translation>下載出錯：%1</translation>
    </message>
    <message>
        <location filename="../src/factory/DownloadFileDlg.ui" line="+26"/>
        <source>Downloading Firmware</source>
        <translation>正在下載韌件</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Looking for the newest package...</source>
        <translation>正在查找最新升級包...</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Download Progress</source>
        <translation>下載進度</translation>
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
        <translation>獲取升級包資訊失敗</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Failed to open pkg file</source>
        <translation>開啟升級包文件失敗</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Download error and failed to get package</source>
        <translation>下載出錯，未能獲取升級包</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Firmware verify failed</source>
        <translation>韌件校驗失敗</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Generate ugsys failed</source>
        <translation>生成 ugsys 失敗</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Downloading Firmware</source>
        <translation>正在下載韌件</translation>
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
        <translation>下載出錯：%1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>0MB/s - %1MB, total %2MB</source>
        <translation>0MB/s - %1MB，共 %2MB</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Download timeout, please try again later!</source>
        <translation>下載逾時，請稍後再試！</translation>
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
        <translation>匯出日誌</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Firmware Upgrade</source>
        <translation>韌件升級</translation>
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
        <translation>請先插入裝置！</translation>
    </message>
    <message>
        <location line="+25"/>
        <source>Saved to: %1</source>
        <translation>已儲存到：%1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Open Folder</source>
        <translation>打開文件夾</translation>
    </message>
    <message>
        <location filename="../src/flows/LogExportFlow.cpp" line="+72"/>
        <source>Extracting Log</source>
        <translation>正在提取日誌</translation>
    </message>
    <message>
        <location line="+1"/>
        <location filename="../src/user/ForMoreUi.cpp" line="+35"/>
        <source>Please waiting and keep the device connected!</source>
        <translation>請稍候，並保持裝置連接！</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>Extract log failed, please try again later!</source>
        <translation>提取日誌失敗，請稍後再試！</translation>
    </message>
    <message>
        <location line="-2"/>
        <source>Extract log file successfully and device will reboot now!</source>
        <translation>日誌文件提取成功，裝置即將重新啟動！</translation>
    </message>
    <message>
        <location filename="../src/flows/ManualUpgradeFlow.cpp" line="+73"/>
        <location filename="../src/user/ForMoreUi.cpp" line="-14"/>
        <source>No Device Connected</source>
        <translation>未連接裝置</translation>
    </message>
    <message>
        <location line="+1"/>
        <location filename="../src/user/ForMoreUi.cpp" line="+0"/>
        <source>Please insert device first and try again!</source>
        <translation>請先插入裝置後再試！</translation>
    </message>
    <message>
        <location filename="../src/user/ForMoreUi.cpp" line="+41"/>
        <source>Choose Firmware</source>
        <translation>選擇韌件</translation>
    </message>
    <message>
        <location line="-28"/>
        <source>Checking Firmware</source>
        <translation>正在檢查韌件</translation>
    </message>
    <message>
        <location filename="../src/flows/ManualUpgradeFlow.cpp" line="-6"/>
        <source>Firmware Invalid</source>
        <translation>韌件無效</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Please select valid firmware package and try again!</source>
        <translation>請選擇有效的韌件包後再試！</translation>
    </message>
</context>
<context>
    <name>Language</name>
    <message>
        <location filename="../src/user/Language.ui" line="+26"/>
        <source>Language Select</source>
        <translation>語言選擇</translation>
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
        <translation>相機控制</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>System Setting</source>
        <translation>系統設定</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Opens the settings pane beside this window</source>
        <translation>在此視窗旁開啟設定面板</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Connect</source>
        <translation>連接</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Camera</source>
        <translation>相機</translation>
    </message>
    <message>
        <location line="+7"/>
        <location filename="../src/user/MainUserUi.cpp" line="+146"/>
        <source>No device connected yet</source>
        <translation>暫無裝置連接</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Smart Shooting</source>
        <translation>智能拍攝</translation>
    </message>
    <message>
        <location line="+16"/>
        <location line="+19"/>
        <source>AI Tracking</source>
        <translation>AI 追蹤</translation>
    </message>
    <message>
        <location line="+3"/>
        <location filename="../src/user/MainUserUi.cpp" line="+415"/>
        <location line="+74"/>
        <location line="+1"/>
        <source>Tap Lock</source>
        <translation>點擊鎖定</translation>
    </message>
    <message>
        <location line="+23"/>
        <location line="+19"/>
        <source>Zoom</source>
        <translation>變焦</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Zoom ratio from 1.0x to 2.0x</source>
        <translation>變焦倍率 1.0x 至 2.0x</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>1.0x</source>
        <translation>1.0x</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Gimbal Control</source>
        <translation>雲台控制</translation>
    </message>
    <message>
        <location line="+16"/>
        <location line="+19"/>
        <source>Gimbal Reset</source>
        <translation>雲台復位</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Reset</source>
        <translation>復位</translation>
    </message>
    <message>
        <location line="+33"/>
        <source>Preset Positions</source>
        <translation>預置位</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Adds the camera&apos;s current position as a preset</source>
        <translation>將相機目前位置加入為預置位</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Add</source>
        <translation>新增</translation>
    </message>
    <message>
        <location filename="../src/user/MainUserUi.cpp" line="-489"/>
        <source>Device starting up...</source>
        <translation>裝置啟動中...</translation>
    </message>
    <message>
        <location line="+188"/>
        <source>No Device Connected</source>
        <translation>未連接裝置</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Please insert device first and try again!</source>
        <translation>請先插入裝置後再試！</translation>
    </message>
    <message>
        <location line="+226"/>
        <location line="+75"/>
        <source>Tap Unlock</source>
        <translation>點擊解鎖</translation>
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
        <translation>進度資訊</translation>
    </message>
    <message>
        <location line="+67"/>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
</context>
<context>
    <name>PresetPosition</name>
    <message>
        <location filename="../src/user/PresetPosition.cpp" line="+83"/>
        <source>Delete</source>
        <translation>刪除</translation>
    </message>
    <message>
        <location line="+0"/>
        <location line="+119"/>
        <source>Rename</source>
        <translation>重新命名</translation>
    </message>
    <message>
        <location line="-118"/>
        <source>Move left</source>
        <translation>向左移</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Move right</source>
        <translation>向右移</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Recall speed...</source>
        <translation>調用速度...</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Preset Location %1</source>
        <translation>預置位 %1</translation>
    </message>
    <message>
        <location line="+86"/>
        <source>Delete Preset</source>
        <translation>刪除預置位</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Delete the preset &quot;%1&quot;?</source>
        <translation>確定刪除預置位「%1」嗎？</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>Please input name</source>
        <translation>請輸入名稱</translation>
    </message>
    <message>
        <location line="+2"/>
        <location line="+26"/>
        <source>OK</source>
        <translation>確定</translation>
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
        <translation>調用速度</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Speed in degrees per second for &quot;%1&quot;</source>
        <translation>「%1」的速度（度/秒）</translation>
    </message>
</context>
<context>
    <name>SystemSettingUi</name>
    <message>
        <location filename="../src/user/SystemSettingUi.ui" line="+20"/>
        <source>System Setting</source>
        <translation>系統設定</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>Software Version</source>
        <translation>軟件版本</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>Update Software</source>
        <translation>更新軟件</translation>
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
        <translation>韌件版本</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>Update Firmware</source>
        <translation>更新韌件</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Gesture Control</source>
        <translation>手勢控制</translation>
    </message>
    <message>
        <location line="+50"/>
        <location line="+19"/>
        <source>Configure Video</source>
        <translation>視像設定</translation>
    </message>
    <message>
        <location line="+34"/>
        <location line="+35"/>
        <source>Anti-Flicker</source>
        <translation>抗閃爍</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Opens the anti-flicker choices</source>
        <translation>開啟抗閃爍選項</translation>
    </message>
    <message>
        <location line="+34"/>
        <source>Preset Position</source>
        <translation>預置位</translation>
    </message>
    <message>
        <location line="+50"/>
        <location line="+35"/>
        <source>Language</source>
        <translation>語言</translation>
    </message>
    <message>
        <location line="-19"/>
        <source>English</source>
        <translation>繁體中文</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>Opens the language choices</source>
        <translation>開啟語言選項</translation>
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
        <translation>打開轉向與控制設定</translation>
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
        <translation>開啟日誌匯出及韌件升級</translation>
    </message>
    <message>
        <location filename="../src/user/SystemSettingUi.cpp" line="+51"/>
        <source>Off</source>
        <translation>關閉</translation>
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
        <translation>手勢控制，開</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Gesture Control, off</source>
        <translation>手勢控制，關</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Preset Position, on</source>
        <translation>預置位，開</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Preset Position, off</source>
        <translation>預置位，關</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>No Device Connected</source>
        <translation>未連接裝置</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Please insert device first and try again!</source>
        <translation>請先插入裝置後再試！</translation>
    </message>
    <message>
        <location line="+225"/>
        <source>Firmware upgrade info</source>
        <translation>韌件升級資訊</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Downloading Firmware</source>
        <translation>正在下載韌件</translation>
    </message>
    <message>
        <location line="+76"/>
        <source>The installer could not be opened. The downloaded software is at:
%1</source>
        <translation>無法開啟安裝程式。已下載的軟件位於：
%1</translation>
    </message>
    <message>
        <location filename="../src/flows/FirmwareUpdateFlow.cpp" line="+72"/>
        <source>Upgrade Notify Failed</source>
        <translation>升級通知失敗</translation>
    </message>
    <message>
        <location line="-3"/>
        <source>Notify device upgrade failed, please try again later!</source>
        <translation>通知裝置升級失敗，請稍後再試！</translation>
    </message>
    <message>
        <location filename="../src/user/SystemSettingUi.cpp" line="-23"/>
        <location line="+22"/>
        <source>Software upgrade info</source>
        <translation>軟件升級資訊</translation>
    </message>
    <message>
        <location filename="../src/flows/SoftwareUpdateFlow.cpp" line="+69"/>
        <source>New software is available: </source>
        <translation>發現新版本軟件：</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>!</source>
        <translation>！</translation>
    </message>
    <message>
        <location filename="../src/user/SystemSettingUi.cpp" line="-14"/>
        <source>Downloading Software</source>
        <translation>正在下載軟件</translation>
    </message>
</context>
<context>
    <name>UpgradePcUi</name>
    <message>
        <location filename="../src/station/UpgradeStation.cpp" line="+239"/>
        <source>Null</source>
        <translation>無</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Connected</source>
        <translation>已連接</translation>
    </message>
    <message>
        <location line="+215"/>
        <location line="+7"/>
        <location line="+20"/>
        <source>Upgrading</source>
        <translation>升級中</translation>
    </message>
    <message>
        <location line="-12"/>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <location line="+51"/>
        <source>Successful</source>
        <translation>成功</translation>
    </message>
    <message>
        <location line="-17"/>
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
    <message>
        <location filename="../src/factory/UpgradePcUi.cpp" line="+82"/>
        <source>Kalo Upgrade Tool: %1</source>
        <translation>卡洛升級工具：%1</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Batch report saved: %1</source>
        <translation>批次報告已儲存：%1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Open Report</source>
        <translation>開啟報告</translation>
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
        <translation>請在升級完成後再試</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>Software Version</source>
        <translation>軟件版本</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Current software version: %1</source>
        <translation>目前軟件版本：%1</translation>
    </message>
    <message>
        <location filename="../src/factory/UpgradePcUi.ui" line="+21"/>
        <source>Pravix Kivu 2P Upgrade Tool</source>
        <translation>Pravix Kivu 2P 升級工具</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Firmware Name:</source>
        <translation>韌件名稱：</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Firmware Name</source>
        <translation>韌件名稱</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Firmware Size:</source>
        <translation>韌件大小：</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Firmware Size</source>
        <translation>韌件大小</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Upgrade Method:</source>
        <translation>升級方式：</translation>
    </message>
    <message>
        <location line="+34"/>
        <source>Update Local Firmware</source>
        <translation>更新本地韌件</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Device Upgrade Info:</source>
        <translation>裝置升級資訊：</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Device Upgrade Info</source>
        <translation>裝置升級資訊</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Device Address</source>
        <translation>裝置地址</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Device UUID (Last 8 Bytes)</source>
        <translation>裝置UUID(後8字節)</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Device SN</source>
        <translation>裝置SN</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Progress</source>
        <translation>進度</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Result</source>
        <translation>結果</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Log</source>
        <translation>日誌</translation>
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
        <translation>幫助</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Update Firmware</source>
        <translation>更新韌件</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>About</source>
        <translation>關於</translation>
    </message>
</context>
<context>
    <name>UpgradeProgress</name>
    <message>
        <location filename="../src/user/UpgradeProgress.cpp" line="+18"/>
        <source>Start to upgrade. Please do not disconnect!</source>
        <translation>開始升級。請勿中斷連接！</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>Warning: Do not disconnect the device during upgrade, otherwise the device will crash!</source>
        <translation>警告：升級期間請勿中斷裝置連接，否則裝置將出現故障！</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>The device did not report a reason.</source>
        <translation>裝置未有報告失敗原因。</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>Upgrade Failed</source>
        <translation>升級失敗</translation>
    </message>
    <message>
        <location filename="../src/flows/UpgradeJudge.cpp" line="+93"/>
        <location filename="../src/station/UpgradeStation.cpp" line="+25"/>
        <location filename="../src/user/UpgradeProgress.cpp" line="+5"/>
        <source>No response from device for a long time, please restart device and try again!</source>
        <translation>裝置長時間無回應，請重新啟動裝置後再試！</translation>
    </message>
    <message>
        <location filename="../src/flows/UpgradeReadback.cpp" line="+61"/>
        <source>The device restarted with version %1 instead of %2.</source>
        <translation>裝置重新啟動後的版本為 %1，而不是 %2。</translation>
    </message>
</context>
<context>
    <name>kalo::pc::GlobalParams</name>
    <message>
        <location filename="../src/comm/GlobalParams.cpp" line="+57"/>
        <source>Preset Location </source>
        <translation>預置位 </translation>
    </message>
</context>
<context>
    <name>kalo::pc::UvcDevice</name>
    <message>
        <location filename="../src/uvc/FirmwareQuery.cpp" line="+69"/>
        <source>Cannot get latest firmware info from server!</source>
        <translation>無法從伺服器獲取最新韌件資訊！</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>New firmware is available: </source>
        <translation>發現新版本韌件：</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>!</source>
        <translation>！</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Current firmware is up to date!</source>
        <translation>目前韌件已是最新版本！</translation>
    </message>
</context>
</TS>
