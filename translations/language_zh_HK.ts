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
</context>
<context>
    <name>DownloadFileDlg</name>
    <message>
        <location filename="../src/factory/DownloadFileDlg.ui" line="+26"/>
        <source>Dialog</source>
        <translation>對話框</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>FileName</source>
        <translation>檔案名稱</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>0MB/0MB    0MB/S</source>
        <translation>0MB/0MB    0MB/S</translation>
    </message>
    <message>
        <location line="+22"/>
        <location filename="../src/factory/DownloadFileDlg.cpp" line="+58"/>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <location filename="../src/factory/DownloadFileDlg.cpp" line="+12"/>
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
        <location line="+5"/>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Download timeout, please try again later!</source>
        <translation>下載逾時，請稍後再試！</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Download error: </source>
        <translation>下載出錯： </translation>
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
        <translation>開啟升級包檔案失敗</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Download error and failed to get package</source>
        <translation>下載出錯，未能獲取升級包</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Firmware verify failed</source>
        <translation>韌體校驗失敗</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Generate ugsys failed</source>
        <translation>生成 ugsys 失敗</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Downloading Firmware</source>
        <translation>正在下載韌體</translation>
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
        <translation>韌體升級</translation>
    </message>
    <message>
        <location filename="../src/user/ForMoreUi.cpp" line="+33"/>
        <source>More</source>
        <translation>更多</translation>
    </message>
    <message>
        <location line="+25"/>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Please insert device first!</source>
        <translation>請先插入裝置！</translation>
    </message>
    <message>
        <location filename="../src/flows/LogExportFlow.cpp" line="+68"/>
        <source>Extracting Log</source>
        <translation>正在提取日誌</translation>
    </message>
    <message>
        <location line="+1"/>
        <location filename="../src/user/ForMoreUi.cpp" line="+54"/>
        <source>Please waiting and keep the device connected!</source>
        <translation>請稍候，並保持裝置連接！</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Extract log failed, please try again later!</source>
        <translation>提取日誌失敗，請稍後再試！</translation>
    </message>
    <message>
        <location line="-2"/>
        <source>Extract log file successfully and device will reboot now!</source>
        <translation>日誌檔案提取成功，裝置即將重新啟動！</translation>
    </message>
    <message>
        <location filename="../src/flows/ManualUpgradeFlow.cpp" line="+69"/>
        <location filename="../src/user/ForMoreUi.cpp" line="-16"/>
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
        <location filename="../src/user/ForMoreUi.cpp" line="+6"/>
        <source>Choose Firmware</source>
        <translation>選擇韌體</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Checking Firmware</source>
        <translation>正在檢查韌體</translation>
    </message>
    <message>
        <location filename="../src/flows/ManualUpgradeFlow.cpp" line="-6"/>
        <source>Firmware Invalid</source>
        <translation>韌體無效</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Please select valid firmware package and try again!</source>
        <translation>請選擇有效的韌體包後再試！</translation>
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
        <location line="+150"/>
        <source>Connect</source>
        <translation>連接</translation>
    </message>
    <message>
        <location line="+20"/>
        <location filename="../src/user/MainUserUi.cpp" line="+131"/>
        <source>No device connect yet</source>
        <translation>暫無裝置連接</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Smart Shooting</source>
        <translation>智能拍攝</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>AI Tracking</source>
        <translation>AI 追蹤</translation>
    </message>
    <message>
        <location line="+19"/>
        <location filename="../src/user/MainUserUi.cpp" line="+277"/>
        <location line="+60"/>
        <location line="+1"/>
        <source>Tap Lock</source>
        <translation>點擊鎖定</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Zoom</source>
        <translation>變焦</translation>
    </message>
    <message>
        <location line="+32"/>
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
        <source>Gimbal Reset</source>
        <translation>雲台復位</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Reset</source>
        <translation>復位</translation>
    </message>
    <message>
        <location line="+33"/>
        <source>PresetPosition</source>
        <translation>預置位</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Add</source>
        <translation>新增</translation>
    </message>
    <message>
        <location filename="../src/user/MainUserUi.cpp" line="-337"/>
        <source>Device starting up...</source>
        <translation>裝置啟動中...</translation>
    </message>
    <message>
        <location line="+122"/>
        <source>No Device Connected</source>
        <translation>未連接裝置</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Please insert device first and try again!</source>
        <translation>請先插入裝置後再試！</translation>
    </message>
    <message>
        <location line="+154"/>
        <location line="+61"/>
        <source>Tap Unlock</source>
        <translation>點擊解鎖</translation>
    </message>
    <message>
        <location line="+87"/>
        <source>Preset Location </source>
        <translation>預置位 </translation>
    </message>
</context>
<context>
    <name>MsgInfoUi</name>
    <message>
        <location filename="../src/user/MsgInfoUi.ui" line="+164"/>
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
        <location filename="../src/user/MsgProgressUi.ui" line="+68"/>
        <source>Progress info</source>
        <translation>進度資訊</translation>
    </message>
</context>
<context>
    <name>PresetPosition</name>
    <message>
        <location filename="../src/user/PresetPosition.cpp" line="+43"/>
        <location line="+75"/>
        <source>Delete</source>
        <translation>刪除</translation>
    </message>
    <message>
        <location line="-72"/>
        <location line="+51"/>
        <location line="+23"/>
        <source>Rename</source>
        <translation>重新命名</translation>
    </message>
    <message>
        <location line="-62"/>
        <source>Preset Location </source>
        <translation>預置位 </translation>
    </message>
    <message>
        <location line="+40"/>
        <source>Please input name</source>
        <translation>請輸入名稱</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Cancel</source>
        <translation>取消</translation>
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
        <location line="+58"/>
        <source>Software Version</source>
        <translation>軟件版本</translation>
    </message>
    <message>
        <location line="+35"/>
        <location line="+58"/>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <location line="-35"/>
        <source>Firmware Version</source>
        <translation>韌體版本</translation>
    </message>
    <message>
        <location line="+58"/>
        <source>Gesture Control</source>
        <translation>手勢控制</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>Configure Video</source>
        <translation>視像設定</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>Anti-Flicker</source>
        <translation>抗閃爍</translation>
    </message>
    <message>
        <location line="+66"/>
        <source>Preset Position</source>
        <translation>預置位</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>Language</source>
        <translation>語言</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>English</source>
        <translation>繁體中文</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>More</source>
        <translation>更多</translation>
    </message>
    <message>
        <location filename="../src/user/SystemSettingUi.cpp" line="+44"/>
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
        <location line="+100"/>
        <source>No Device Connected</source>
        <translation>未連接裝置</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Please insert device first and try again!</source>
        <translation>請先插入裝置後再試！</translation>
    </message>
    <message>
        <location line="+171"/>
        <source>Firmware upgrade info</source>
        <translation>韌體升級資訊</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Downloading Firmware</source>
        <translation>正在下載韌體</translation>
    </message>
    <message>
        <location filename="../src/flows/FirmwareUpdateFlow.cpp" line="+60"/>
        <source>Upgrade Notify Failed</source>
        <translation>升級通知失敗</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Notify device upgrade failed, please try again later!</source>
        <translation>通知裝置升級失敗，請稍後再試！</translation>
    </message>
    <message>
        <location filename="../src/user/SystemSettingUi.cpp" line="+49"/>
        <source>Software upgrade info</source>
        <translation>軟件升級資訊</translation>
    </message>
    <message>
        <location filename="../src/flows/SoftwareUpdateFlow.cpp" line="+61"/>
        <source>New software is available: </source>
        <translation>發現新版本軟件： </translation>
    </message>
    <message>
        <location line="+1"/>
        <source>!</source>
        <translation>！</translation>
    </message>
    <message>
        <location filename="../src/user/SystemSettingUi.cpp" line="+8"/>
        <source>Downloading Software</source>
        <translation>正在下載軟件</translation>
    </message>
</context>
<context>
    <name>UpgradePcUi</name>
    <message>
        <location filename="../src/factory/UpgradePcUi.ui" line="+14"/>
        <source>MainWindow</source>
        <translation>主視窗</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Pravix Kivu 2P 升级工具</source>
        <translation>Pravix Kivu 2P 升級工具</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>固件名称：</source>
        <translation>韌體名稱：</translation>
    </message>
    <message>
        <location line="+30"/>
        <source>固件大小：</source>
        <translation>韌體大小：</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>升级方式：</source>
        <translation>升級方式：</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>UVC</source>
        <translation>UVC</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>COM</source>
        <translation>COM</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>更新本地固件</source>
        <translation>更新本機韌體</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>设备升级信息：</source>
        <translation>裝置升級資訊：</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>设备地址</source>
        <translation>裝置地址</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>设备UUID(后8字节)</source>
        <translation>裝置UUID(後8字節)</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>设备SN</source>
        <translation>裝置SN</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>进度</source>
        <translation>進度</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>结果</source>
        <translation>結果</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>日志</source>
        <translation>日誌</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>TextLabel</source>
        <translation>文字標籤</translation>
    </message>
    <message>
        <location line="+25"/>
        <location line="+41"/>
        <source>退出</source>
        <translation>退出</translation>
    </message>
    <message>
        <location line="-22"/>
        <source>文件</source>
        <translation>檔案</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>帮助</source>
        <translation>幫助</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>更新固件</source>
        <translation>更新韌體</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>关于</source>
        <translation>關於</translation>
    </message>
    <message>
        <location filename="../src/factory/UpgradePcUi.cpp" line="+75"/>
        <source>卡洛升级工具：%1</source>
        <translation>卡洛升級工具：%1</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>合法</source>
        <translation>合法</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>不合法</source>
        <translation>不合法</translation>
    </message>
    <message>
        <location filename="../src/station/UpgradeStation.cpp" line="+218"/>
        <source>Null</source>
        <translation>無</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Connected</source>
        <translation>已連接</translation>
    </message>
    <message>
        <location line="+178"/>
        <location line="+7"/>
        <source>Upgrading</source>
        <translation>升級中</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Successful</source>
        <translation>成功</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
    <message>
        <location filename="../src/factory/UpgradePcUi.cpp" line="+29"/>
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
        <source>Current software version: </source>
        <translation>目前軟件版本： </translation>
    </message>
</context>
<context>
    <name>UpgradeProgress</name>
    <message>
        <location filename="../src/user/UpgradeProgress.cpp" line="+20"/>
        <source>Start to upgrade. Please do not disconnect!</source>
        <translation>開始升級。請勿中斷連接！</translation>
    </message>
    <message>
        <location line="+40"/>
        <source>Warning: Do not disconnect the device during upgrade, otherwise the device will crash!</source>
        <translation>警告：升級期間請勿中斷裝置連接，否則裝置將出現故障！</translation>
    </message>
    <message>
        <location line="+42"/>
        <source>No response from device for a long time, please restart device and try again!</source>
        <translation>裝置長時間無回應，請重新啟動裝置後再試！</translation>
    </message>
</context>
<context>
    <name>kalo::pc::GlobalParams</name>
    <message>
        <location filename="../src/comm/GlobalParams.cpp" line="+58"/>
        <source>Preset Location </source>
        <translation>預置位 </translation>
    </message>
</context>
<context>
    <name>kalo::pc::UvcDevice</name>
    <message>
        <location filename="../src/uvc/FirmwareQuery.cpp" line="+69"/>
        <source>Cannot get latest firmware info from server!</source>
        <translation>無法從伺服器獲取最新韌體資訊！</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>New firmware is available: </source>
        <translation>發現新版本韌體： </translation>
    </message>
    <message>
        <location line="+1"/>
        <source>!</source>
        <translation>！</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Current firmware is up to date!</source>
        <translation>目前韌體已是最新版本！</translation>
    </message>
</context>
</TS>
