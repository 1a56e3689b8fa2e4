// The application as a user starts it: the real executable in its own data tree, ended by
// SIGTERM as a session logout would, leaving its configuration and its log behind.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>

namespace {

struct Tree
{
    QTemporaryDir dir;
    QString bin() const { return dir.filePath("bin/pravix-kivucam"); }
    QString ini() const { return dir.filePath("config/pravix_macos.ini"); }
    QString log() const { return dir.filePath("log/pravix-kivucam.log"); }
};

bool copyFile(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    return QFile::copy(from, to);
}

QString readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every group and key the application saves, in the order of the configuration table.
const QList<QPair<QString, QStringList>> kSavedKeys = {
    {"cloud_server", {"fw_query_url"}},
    {"local_server",
     {"host_ip", "host_ip_prefix", "host_ip_seg_end", "host_ip_seg_start", "host_port"}},
    {"product_info",
     {"device_port", "branch", "factory_flag", "firmware_dir", "platform", "product", "seqid",
      "status", "version"}},
    {"factory",
     {"upgrade_period", "repeat_upgrade_ok", "repeat_upgrade_error", "fallback_enable",
      "com_method"}},
    {"gimbal_ctrl", {"preset_speed_ref", "ctrl_speed_ref"}},
    {"language", {"language_type"}},
    {"anti_flicker", {"anti_flicker_type"}},
    {"software_pc", {"pc_branch", "pc_platform", "pc_product", "pc_status", "pc_seqid"}},
};

} // namespace

class TestAppProcess : public QObject
{
    Q_OBJECT

    // Builds a data tree beside a copy of the executable, with the shipped logging.ini
    // and font and the given pravix_macos.ini.
    bool makeTree(Tree& t, const QByteArray& appIni, const QByteArray& loggingIni = {})
    {
        const QString src = qEnvironmentVariable("PRAVIX_SOURCE_DIR");
        if (!t.dir.isValid() || !copyFile(qEnvironmentVariable("PRAVIX_APP"), t.bin()))
            return false;
        QFile::setPermissions(t.bin(), QFile::permissions(t.bin()) | QFile::ExeOwner);
        const bool logOk
            = loggingIni.isEmpty()
                  ? copyFile(src + "/config/logging.ini", t.dir.filePath("config/logging.ini"))
                  : writeFile(t.dir.filePath("config/logging.ini"), loggingIni);
        return logOk && writeFile(t.ini(), appIni)
               && copyFile(qEnvironmentVariable("PRAVIX_FONT"),
                           t.dir.filePath("font/NotoSansCJK-Bold.ttc"));
    }

    // Starts the application, waits until its start-up is complete, ends it with SIGTERM
    // and returns its standard error.
    QString runUntilTerminated(const Tree& t, const QString& lcAll, int* exitCode,
                               const QString& readyText = "Application name =",
                               const QString& program = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LC_ALL", lcAll);
        env.insert("LANG", lcAll);
        // The real executable on this machine's (empty) USB bus, as a user starts it.
        env.remove("PRAVIX_NO_LIBUSB");
        p.setProcessEnvironment(env);
        p.start(program.isEmpty() ? t.bin() : program, QStringList());
        if (!p.waitForStarted(10000))
            return {};
        QElapsedTimer timer;
        timer.start();
        while (!readAll(t.log()).contains(readyText) && timer.elapsed() < 60000)
            QTest::qWait(100);
        // Let the event loop run before the signal arrives.
        QTest::qWait(300);
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
            return {};
        }
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromLocal8Bit(p.readAllStandardError());
    }

private Q_SLOTS:
    void sigtermSavesConfigurationAndLogs_data()
    {
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<int>("languageType");
        QTest::newRow("english") << "en_US.UTF-8" << 0;
        QTest::newRow("simplified") << "zh_CN.UTF-8" << 1;
        QTest::newRow("traditional") << "zh_HK.UTF-8" << 2;
    }
    void sigtermSavesConfigurationAndLogs()
    {
        QFETCH(QString, lcAll);
        QFETCH(int, languageType);
        Tree t;
        QVERIFY(makeTree(t, "[language]\nlanguage_type=1\n[anti_flicker]\nanti_flicker_type=2\n"
                            "[others]\nfont=NotoSansCJK-Bold.ttc\n"));
        int exitCode = -2;
        const QString err = runUntilTerminated(t, lcAll, &exitCode);
        QCOMPARE(exitCode, 0);

        QSettings ini(t.ini(), QSettings::IniFormat);
        for (const auto& group : kSavedKeys) {
            ini.beginGroup(group.first);
            for (const QString& key : group.second)
                QVERIFY2(ini.contains(key), qPrintable(group.first + "/" + key));
            ini.endGroup();
        }
        QCOMPARE(ini.value("language/language_type").toInt(), languageType);
        QCOMPARE(ini.value("anti_flicker/anti_flicker_type").toInt(), 2);
        QCOMPARE(ini.value("others/font").toString(), QString("NotoSansCJK-Bold.ttc"));
        QCOMPARE(ini.beginReadArray("preset_position"), 3);
        for (int i = 0; i < 3; ++i) {
            ini.setArrayIndex(i);
            for (const char* key : {"prepset_x", "prepset_y", "prepset_z", "name", "zoom", "used"})
                QVERIFY2(ini.contains(key), key);
        }
        ini.endArray();

        const QString log = readAll(t.log());
        QCOMPARE(log.count(QRegularExpression(R"(^\S+ \S+ I void printSysInfo\(\):\d+ - )",
                                              QRegularExpression::MultilineOption)),
                 11);
        QVERIFY(log.contains("Application dir path ="));
        QVERIFY(!log.contains("font_families is empty"));
        // The singletons say farewell after the logger is gone: on standard error, in the
        // default pattern, never in the file.
        QVERIFY(!log.contains("~GlobalParams"));
        QVERIFY2(
            err.contains(QRegularExpression(
                R"(\[\d{8} \d+:\d\d:\d\d\.\d{3} D\] \S*GlobalParams::~GlobalParams:\d+ - \*\*\*\[)")),
            qPrintable(err));
    }

    void applicationFont_data()
    {
        QTest::addColumn<QByteArray>("font");
        QTest::addColumn<int>("criticals");
        QTest::newRow("shipped") << QByteArray("NotoSansCJK-Bold.ttc") << 0;
        QTest::newRow("missing") << QByteArray("SourceHanSansCN-Bold.otf") << 1;
        QTest::newRow("not a font") << QByteArray("../config/logging.ini") << 1;
        QTest::newRow("outside font/") << QByteArray("../font/NotoSansCJK-Bold.ttc") << 1;
    }
    // Only a plain file name inside font/ is loaded; anything else leaves Qt's default font
    // with exactly one critical record.
    void applicationFont()
    {
        QFETCH(QByteArray, font);
        QFETCH(int, criticals);
        Tree t;
        QVERIFY(makeTree(t, "[others]\nfont=" + font + "\n"));
        int exitCode = -2;
        runUntilTerminated(t, "en_US.UTF-8", &exitCode);
        QCOMPARE(exitCode, 0);
        QCOMPARE(readAll(t.log()).count("font_families is empty"), criticals);
    }

    // The demo shows its simulated camera (initialised inside its own network namespace
    // where one can be made) and leaves the shared configuration as it found it: the
    // real application must not inherit the demo's loopback cloud or its switches.
    void demoShowsItsCameraAndRestoresSettings()
    {
        Tree t;
        QVERIFY(makeTree(t, "[cloud_server]\nfw_query_url=https://cloud.example/firmware/"
                            "dev_query/\n[others]\nfont=NotoSansCJK-Bold.ttc\n"));
        const QString demo = t.dir.filePath("bin/pravix-kivucam-demo");
        QVERIFY(copyFile(qEnvironmentVariable("PRAVIX_DEMO"), demo));
        QFile::setPermissions(demo, QFile::permissions(demo) | QFile::ExeOwner);
        const QString cloud = qEnvironmentVariable("PRAVIX_STAGE_DIR") + "/cloud";
        for (const QString& name : QDir(cloud).entryList(QDir::Files))
            QVERIFY(copyFile(cloud + "/" + name, t.dir.filePath("cloud/" + name)));
        int exitCode = -2;
        runUntilTerminated(t, "en_US.UTF-8", &exitCode, "Device name is: PRAVIX_Kivu_", demo);
        QCOMPARE(exitCode, 0);
        QVERIFY(readAll(t.log()).contains("Device name is: PRAVIX_Kivu_KV2P2312000042"));
        QSettings ini(t.ini(), QSettings::IniFormat);
        QCOMPARE(ini.value("cloud_server/fw_query_url").toString(),
                 QString("https://cloud.example/firmware/dev_query/"));
        QCOMPARE(ini.value("product_info/device_port").toInt(), 10086);
    }

    // Configuration files are outside input: garbage still starts the application, the
    // saved values are sane and keys the application does not write survive.
    void garbageConfigurationStillStarts()
    {
        Tree t;
        const QByteArray huge(10 * 1024 * 1024, 'x');
        QVERIFY(makeTree(t,
                         "[local_server]\nhost_port=999999\nhost_ip_seg_start=200\n"
                         "host_ip_seg_end=-5\n[language]\nlanguage_type=77\n"
                         "[anti_flicker]\nanti_flicker_type=-3\n[gimbal_ctrl]\n"
                         "ctrl_speed_ref=banana\n[product_info]\nseqid="
                             + huge + "\n[others]\nfont=NotoSansCJK-Bold.ttc\nkeep_me=1\n",
                         "[logging]\nfilename=../log/pravix-kivucam.log\nmax_size=-1\n"
                         "max_backups=99999999999999\nbuffer_size=2147483647\nmin_level=x\n"));
        int exitCode = -2;
        runUntilTerminated(t, "en_US.UTF-8", &exitCode);
        QCOMPARE(exitCode, 0);
        QSettings ini(t.ini(), QSettings::IniFormat);
        QCOMPARE(ini.value("local_server/host_port").toInt(), 10086);
        QCOMPARE(ini.value("anti_flicker/anti_flicker_type").toInt(), 0);
        QCOMPARE(ini.value("others/keep_me").toInt(), 1);
        QCOMPARE(ini.value("gimbal_ctrl/ctrl_speed_ref").toDouble(), 30.0);
        QVERIFY(readAll(t.log()).contains("Application name ="));
    }
};

QTEST_GUILESS_MAIN(TestAppProcess)
#include "tst_AppProcess.moc"
