/*
 * Runs whole PkgDownloader jobs against a SimCloudServer on loopback and checks the reports, the
 * log, the requests received and the files left on disk. Job holds both sides in one temporary
 * directory; a test publishes a package, changes the cloud's behaviour or the downloader's
 * settings, then starts the job and waits while this thread keeps handling events. Reports come
 * through two connections: a queued one that fills a list in this thread, and a direct one that
 * notes sending times under a mutex. Failing cases are rows of a table that all pass through one
 * test body.
 */
#include "DelayingProxy.h"
#include "FwToolFixture.h"
#include "LogCapture.h"
#include "StallingPeer.h"

#include "cloud/SimCloudServer.h"
#include "download/PkgDownloader.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using kalo::pc::PkgDownloader;
using kalo::pc::SimCloudBehaviour;
using kalo::pc::SimCloudServer;

namespace {

using Info = PkgDownloader::InfoType;

// One notifyInfo emission. The fields stand in the order of the signal's arguments, which the
// braced append in Job's constructor relies on.
struct Report
{
    Info type;
    // For PKG_INFO the size of the package, for PKG_PROGRESS the bytes since the progress report
    // before it, for PKG_ERROR 0.
    int value;
    // The package's file name for PKG_INFO, empty for PKG_PROGRESS, a message for the final types.
    QString info;
};

// Gives 32 lower-case hex digits; a test that needs the other case converts the result itself.
QString md5Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QStringList allEntries(const QString& dir)
{
    // Hidden entries count too: the partial file is called ".{pkg}.download.part", and without
    // QDir::Hidden a forgotten one would go unnoticed.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // entryList() ignores case when it sorts by default; sorting again gives a plain,
    // case-sensitive order that the expected lists, package first and "Ugsys_" file second, can be
    // compared with.
    names.sort();
    return names;
}

// True for the types that end a job. PKG_INFO and PKG_PROGRESS are steps on the way, so Job::run()
// goes on waiting after them.
bool isFinal(Info type)
{
    return type == PkgDownloader::PKG_ERROR || type == PkgDownloader::PKG_UP_TO_DATE
           || type == PkgDownloader::PKG_DOWNLOADED;
}

// A port on which nothing listens.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port. The number is read before probe is destroyed, and
    // its destructor closes the listening socket, so the caller gets a port that was just given
    // up.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One download job against the cloud stand-in: a package directory for the cloud, one for
// the downloader, and the reports as the download dialog receives them (queued, in this
// thread), with the moment each was sent in the downloader's thread.
class Job : public QObject
{
public:
    Job()
    {
        // Both directories have to exist before a job starts, since tests put packages, stale
        // files and links into them first.
        QDir().mkpath(cloudDir());
        QDir().mkpath(pkgDir());
        cloud = std::make_unique<SimCloudServer>(cloudDir());
        cloud->listen();
        downloader = std::make_unique<PkgDownloader>();
        downloader->setQueryUrl(cloud->queryUrl());
        // Short, so that rows in which the peer falls silent end quickly; failures() allows 8000
        // ms for a whole row. Tests that need a longer silence set their own value after
        // constructing the Job.
        downloader->setResponseTimeOut(800);
        downloader->pkg_dir_ = pkgDir() + "/";
        downloader->query_info_ = firmwareQuery("release");
        // This object lives in the test's thread and the signal is sent from the downloader's, so
        // the default connection queues the call. The list is therefore touched by this thread
        // alone and needs no lock, but it grows only while events are handled.
        connect(downloader.get(), &PkgDownloader::notifyInfo, this,
                [this](Info type, int value, const QString& info) {
                    reports.append({type, value, info});
                });
        // A second, direct connection runs in the sending thread and so reads the clock at the
        // moment of sending. Times taken in the queued slot would show when this thread got round
        // to the events, which says nothing about pacing.
        connect(
            downloader.get(), &PkgDownloader::notifyInfo, this,
            [this](Info type) {
                if (type == PkgDownloader::PKG_PROGRESS) {
                    QMutexLocker lock(&clock_mutex_);
                    progress_sent_ms.append(clock_.elapsed());
                }
            },
            Qt::DirectConnection);
        // Started before a test can start the downloader, so elapsed() is valid in the direct slot
        // from the first report on.
        clock_.start();
    }

    // Waits for a job that is still running, because the direct slot uses the mutex, clock and
    // list declared after downloader, and those are destroyed before it. The pointer is null when
    // a test has already destroyed the downloader itself.
    ~Job() override
    {
        if (downloader)
            downloader->wait(10000);
    }

    // The query of a firmware job; callers vary just the status. pkg_type is 1 here and 0 in the
    // queries for the PC software.
    static QJsonObject firmwareQuery(const QString& status)
    {
        return QJsonObject{{"product", FwToolFixture::kProduct},
                           {"branch", FwToolFixture::kBranch},
                           {"platform", FwToolFixture::kPlatform},
                           {"status", status},
                           {"version", "1.0.0.0"},
                           {"seqid", "cam-1"},
                           {"pkg_type", 1}};
    }

    QString cloudDir() const { return tmp.path() + "/cloud"; }
    QString pkgDir() const { return tmp.path() + "/firmware"; }

    // A package in the cloud; its path.
    QString publish(FwToolFixture::Recipe recipe = FwToolFixture::Recipe())
    {
        return FwToolFixture::build(cloudDir(), recipe);
    }

    // Runs the job to its final report; false when none came within the time limit.
    bool run(int timeout_ms = 20000)
    {
        // Reports are not cleared here: a test that runs a second job on the same Job must empty
        // the list first, or the old final report would end the wait at once.
        downloader->start();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeout_ms) {
            // The final report is sent before the thread has ended. Waiting for the thread as well
            // means that the caller looks at the disk and the downloader when the job is over.
            if (!reports.isEmpty() && isFinal(reports.last().type))
                return downloader->wait(5000);
            // Handles events while it waits, which is what delivers the queued reports; a plain
            // sleep would leave the list empty until the time limit.
            QTest::qWait(10);
        }
        return false;
    }

    // The report types in order, with a run of PKG_PROGRESS drawn together into one, as the number
    // of progress reports depends on timing. INFO, PROGRESS, PROGRESS, PROGRESS, DOWNLOADED
    // becomes INFO, PROGRESS, DOWNLOADED. Other types are kept even when repeated, so a second
    // PKG_ERROR would show.
    QList<Info> types() const
    {
        QList<Info> out;
        for (const Report& r : reports) {
            if (out.isEmpty() || r.type != PkgDownloader::PKG_PROGRESS
                || out.last() != PkgDownloader::PKG_PROGRESS)
                out << r.type;
        }
        return out;
    }

    // Progress values are increments, not totals, so after a complete download their sum equals
    // the file's size.
    qint64 progressSum() const
    {
        qint64 sum = 0;
        for (const Report& r : reports) {
            if (r.type == PkgDownloader::PKG_PROGRESS)
                sum += r.value;
        }
        return sum;
    }

    // Returns a copy made under the lock, so the caller can walk through it without holding the
    // mutex.
    QList<qint64> progressTimes()
    {
        QMutexLocker lock(&clock_mutex_);
        return progress_sent_ms;
    }

    // Members are destroyed in reverse order: being first, the directory outlives the cloud that
    // serves from it and the downloader that writes into it.
    QTemporaryDir tmp;
    std::unique_ptr<SimCloudServer> cloud;
    // Declared after cloud, so it is gone before the server it talks to.
    std::unique_ptr<PkgDownloader> downloader;
    QList<Report> reports;

private:
    // Guards progress_sent_ms, which the downloader's thread appends to and this thread reads.
    QMutex clock_mutex_;
    QElapsedTimer clock_;
    QList<qint64> progress_sent_ms;
};

// What a failing row changes, on a job whose cloud holds one good firmware package.
struct Failure
{
    const char* name;
    // Called after the package is published and before the job runs. It may change the downloader,
    // the package file or the behaviour, which the test hands to the cloud once setup has
    // returned.
    std::function<void(Job&, SimCloudBehaviour&, const QString& package)> setup;
    // The PKG_ERROR text, and whether PKG_INFO comes before it.
    QString error;
    bool info_first;
    // A line the detecting step logs; empty when that step logs nothing of its own.
    const char* log;
    // Files left in the downloader's directory (the package's name is "{pkg}").
    QStringList left = {};
};

// The two texts tell the step that failed: the first for everything up to and including a refused
// answer, the second for the download and its size and md5 checks. The rows and the stop test
// share them.
const QString kQueryFailed = "Failed to get package info";
const QString kDownloadFailed = "Download error and failed to get package";

// Changes one field of the first package in the cloud's answer and leaves the rest as it was, so
// that a row fails for that field alone. It assigns edit_answer, so a second call on the same
// behaviour replaces the first instead of adding to it.
void editPackage(SimCloudBehaviour& b, const QString& key, const QJsonValue& value)
{
    // Key and value are captured by copy, because the function runs when the cloud answers, long
    // after this call has returned.
    b.edit_answer = [key, value](QJsonObject& answer) {
        QJsonArray packages = answer.value("packages").toArray();
        QJsonObject pkg = packages.first().toObject();
        // An undefined value stands for removing the key, as the row with the missing md5 does.
        if (value.isUndefined())
            pkg.remove(key);
        else
            pkg.insert(key, value);
        // The array and object taken from the answer are copies, so the changed object has to go
        // back into the array and the array back into the answer.
        packages.replace(0, pkg);
        answer.insert("packages", packages);
    };
}

// Built on the first call and kept, so failures_data() and failures() see the same rows under the
// same index. The setup functions run later, once for their own row.
const QList<Failure>& failureRows()
{
    static const QList<Failure> rows{
        {"no query url",
         [](Job& j, SimCloudBehaviour&, const QString&) { j.downloader->setQueryUrl(""); },
         kQueryFailed, false, "Cloud server url is not provided in config file"},
        {"query url not http",
         [](Job& j, SimCloudBehaviour&, const QString&) {
             j.downloader->setQueryUrl("ftp://127.0.0.1/firmware/dev_query/");
         },
         kQueryFailed, false, "Start http client request failed"},
        {"nothing listening",
         [](Job& j, SimCloudBehaviour&, const QString&) {
             // closedPort() is called inside the setup function, so the port is picked right
             // before the job and not when the table is built.
             j.downloader->setQueryUrl(
                 QString("http://127.0.0.1:%1/firmware/dev_query/").arg(closedPort()));
         },
         kQueryFailed, false, "Connecting timeout"},
        {"query answered 500",
         [](Job&, SimCloudBehaviour& b, const QString&) { b.query_status = 500; }, kQueryFailed,
         false, ""},
        {"answer not json",
         [](Job&, SimCloudBehaviour& b, const QString&) { b.raw_answer = "<html>busy</html>"; },
         kQueryFailed, false, "The response is an invalid json"},
        {"answer an empty object",
         [](Job&, SimCloudBehaviour& b, const QString&) { b.raw_answer = "{}"; }, kQueryFailed,
         false, "The response is an invalid json"},
        {"answer past 1024 bytes",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             // The padding alone is 1100 characters, so the answer passes 1024 bytes whatever the
             // other fields add up to.
             b.edit_answer = [](QJsonObject& a) { a.insert("padding", QString(1100, 'p')); };
         },
         kQueryFailed, false, "The response is an invalid json"},
        {"no package for the product",
         [](Job&, SimCloudBehaviour&, const QString& package) { QFile::remove(package); },
         kQueryFailed, false, "Error reason = \"No package for this product\""},
        {"errorcode as text",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             // The value is the usual 200, but as text instead of a number; the packages in the
             // answer stay good.
             b.edit_answer = [](QJsonObject& a) { a.insert("errorcode", "200"); };
         },
         kQueryFailed, false, "Error reason ="},
        {"two packages",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             b.edit_answer = [](QJsonObject& a) {
                 QJsonArray p = a.value("packages").toArray();
                 // The same good package twice, so that the count is the one thing wrong.
                 p.append(p.first());
                 a.insert("packages", p);
             };
         },
         kQueryFailed, false, "response json error in key word: packages"},
        {"packages not an array",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             b.edit_answer = [](QJsonObject& a) {
                 // Puts the package object itself where the array holding it should be.
                 a.insert("packages", a.value("packages").toArray().first());
             };
         },
         kQueryFailed, false, "response json error in key word: packages"},
        {"package not an object",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             b.edit_answer = [](QJsonObject& a) { a.insert("packages", QJsonArray{"x"}); };
         },
         kQueryFailed, false, "Firmware info error"},
        {"other product",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             editPackage(b, "product", "Pravix_dorn_3P");
         },
         kQueryFailed, false, "Firmware info error"},
        {"version with a slash",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             editPackage(b, "version", "1.0/../../2.3");
         },
         kQueryFailed, false, "Firmware info error"},
        {"version of three parts",
         [](Job&, SimCloudBehaviour& b, const QString&) { editPackage(b, "version", "1.0.2"); },
         kQueryFailed, false, "Firmware info error"},
        {"status with a slash",
         [](Job&, SimCloudBehaviour& b, const QString&) { editPackage(b, "status", "../release"); },
         kQueryFailed, false, "Firmware info error"},
        {"unknown status",
         [](Job& j, SimCloudBehaviour& b, const QString&) {
             // Asks as a debug camera, which sets this row apart from the ones below where a known
             // status does not suit the camera's own.
             j.downloader->query_info_ = Job::firmwareQuery("debug");
             editPackage(b, "status", "beta");
         },
         kQueryFailed, false, "Firmware info error"},
        {"pkgsize as text",
         [](Job&, SimCloudBehaviour& b, const QString&) { editPackage(b, "pkgsize", "7536"); },
         kQueryFailed, false, "Firmware info error"},
        {"negative pkgsize",
         [](Job&, SimCloudBehaviour& b, const QString&) { editPackage(b, "pkgsize", -1); },
         kQueryFailed, false, "Firmware info error"},
        {"fractional pkgsize",
         [](Job&, SimCloudBehaviour& b, const QString&) { editPackage(b, "pkgsize", 100.5); },
         kQueryFailed, false, "Firmware info error"},
        {"pkgsize past 2 GiB",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             // 2^32, twice the 2 GiB of the row's name. Cut down to 32 bits it would be 0, so a
             // check made after such a conversion would not see a large number.
             editPackage(b, "pkgsize", 4294967296.0);
         },
         kQueryFailed, false, "Firmware info error"},
        {"md5 not hex",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             // Exactly 32 characters, the length of an MD5 in hex, so the length cannot give it
             // away; the characters have to be looked at.
             editPackage(b, "md5", "not a digest at all, 32 chars!!!");
         },
         kQueryFailed, false, "Firmware info error"},
        {"md5 missing",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             editPackage(b, "md5", QJsonValue(QJsonValue::Undefined));
         },
         kQueryFailed, false, "Firmware info error"},
        {"url of a local file",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             editPackage(b, "url", "file:///etc/passwd");
         },
         kQueryFailed, false, "Firmware info error"},
        {"url of ftp",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             editPackage(b, "url", "ftp://127.0.0.1/pkg.bin");
         },
         kQueryFailed, false, "Firmware info error"},
        {"url as a number",
         [](Job&, SimCloudBehaviour& b, const QString&) { editPackage(b, "url", 80); },
         kQueryFailed, false, "Firmware info error"},
        {"test package for a release camera",
         [](Job&, SimCloudBehaviour& b, const QString&) { editPackage(b, "status", "test"); },
         kQueryFailed, false, "Firmware info error"},
        {"debug package for a test camera",
         [](Job& j, SimCloudBehaviour& b, const QString&) {
             // The camera's status must change too: with the default "release" this row would not
             // show how a test camera treats a debug package.
             j.downloader->query_info_ = Job::firmwareQuery("test");
             editPackage(b, "status", "debug");
         },
         kQueryFailed, false, "Firmware info error"},
        {"query never answered",
         [](Job&, SimCloudBehaviour& b, const QString&) { b.stall_query = true; }, kQueryFailed,
         false, "Cloud query timeout"},

        {"download answered 404",
         [](Job&, SimCloudBehaviour& b, const QString&) { b.download_status = 404; },
         kDownloadFailed, true, "File size received ="},
        {"length differs from pkgsize",
         [](Job&, SimCloudBehaviour& b, const QString&) { b.declared_length = 100; },
         kDownloadFailed, true, "File length differs from pkgsize:"},
        {"more bytes than pkgsize",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             // A chunked answer announces no length in advance, so the ten extra bytes show only
             // as they arrive. With a length given, the comparison of the row above would come
             // first.
             b.chunked = true;
             b.extra_bytes = QByteArray(10, 'x');
         },
         kDownloadFailed, true, "File size received exceeds pkgsize:"},
        {"one byte short",
         [](Job&, SimCloudBehaviour& b, const QString& package) {
             // Chunked again, so that no announced length contradicts pkgsize. The cloud sends the
             // whole file, and the answer claims one byte more than it has.
             b.chunked = true;
             editPackage(b, "pkgsize", QFileInfo(package).size() + 1);
         },
         kDownloadFailed, true, "File size received ="},
        {"connection cut", [](Job&, SimCloudBehaviour& b, const QString&) { b.cut_after = 1000; },
         kDownloadFailed, true, "Connecting timeout"},
        {"download stalls",
         [](Job&, SimCloudBehaviour& b, const QString&) { b.stall_after = 1000; }, kDownloadFailed,
         true, "Connecting timeout"},
        {"md5 differs",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             // A well-formed digest of other data: it passes the checks on the answer and fails
             // only once the whole file is there.
             editPackage(b, "md5", md5Hex("other contents"));
         },
         kDownloadFailed, true, "File md5 check error"},
        {"download url unreachable",
         [](Job&, SimCloudBehaviour& b, const QString&) {
             // The query itself still reaches the cloud, so PKG_INFO is reported before the
             // download fails.
             editPackage(b, "url", QString("http://127.0.0.1:%1/files/x.bin").arg(closedPort()));
         },
         kDownloadFailed, true, "Connecting timeout"},

        {"package fails verification",
         [](Job& j, SimCloudBehaviour&, const QString& package) {
             // Right name, but built for another platform.
             FwToolFixture::Recipe recipe;
             recipe.platform = "Hi3519A";
             // Built outside the cloud's directory, so that the cloud does not hold two packages
             // at any time.
             const QString other = FwToolFixture::build(j.tmp.path(), recipe);
             // QFile::rename() does not overwrite an existing file, so the good package has to go
             // first.
             QFile::remove(package);
             QFile::rename(other, package);
         },
         "Firmware verify failed", true, "Local package is invalid: "},
        {"nothing to derive",
         [](Job& j, SimCloudBehaviour&, const QString& package) {
             FwToolFixture::Recipe recipe;
             // This package downloads and verifies, and only the step after that fails. That is
             // why the row expects "{pkg}" to stay in the directory while no "Ugsys_" file
             // appears.
             recipe.camera = false;
             QFile::remove(package);
             FwToolFixture::build(j.cloudDir(), recipe);
         },
         "Generate ugsys failed",
         true,
         "Generate package failed: ",
         {"{pkg}"}},
    };
    return rows;
}

} // namespace

// The cloud downloader against the cloud stand-in: every run step and its failures, the
// reports the download dialog gets, and what is left on disk.
class TestPkgDownloader : public QObject
{
    Q_OBJECT

private slots:
    void failures_data();
    void failures();
    void downloadsVerifiesAndDerives();
    void progressIsPaced();
    void upperCaseMd5Matches();
    void localPackageUpToDate();
    void stalePackageIsReplaced();
    void pcSoftwareImage();
    void packageVersion();
    void versionQueryBesideAJob();
    void destroyingARunningJobEndsIt();
    void stopEndsAStalledJob_data();
    void stopEndsAStalledJob();
    void plantedLinksAreNotFollowed_data();
    void plantedLinksAreNotFollowed();
};

// Passes the row's index, since a test column needs a type known to Qt's meta-type system and
// Failure is not registered as one. The row's name becomes the data tag.
void TestPkgDownloader::failures_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < failureRows().size(); ++i)
        QTest::newRow(failureRows()[i].name) << i;
}

// Publishes a good package, lets the row spoil one thing, runs the job and compares reports, log
// and directory with what the row expects.
void TestPkgDownloader::failures()
{
    QFETCH(int, row);
    const Failure& f = failureRows()[row];
    // Declared before job and so destroyed after it; the capture covers the job's whole life.
    LogCapture log;
    Job job;
    const QString package = job.publish();
    QVERIFY(!package.isEmpty());
    const QString name = QFileInfo(package).fileName();
    SimCloudBehaviour behaviour;
    f.setup(job, behaviour, package);
    job.cloud->setBehaviour(behaviour);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(job.run());
    // Each failure ends within the time-outs (800 ms of silence here), not much later.
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));

    QList<Info> expected;
    if (f.info_first)
        expected << PkgDownloader::PKG_INFO;
    // Whether bytes were reported before the failure depends on the row and on timing, so progress
    // is accepted in its place but not demanded.
    if (job.types().contains(PkgDownloader::PKG_PROGRESS))
        expected << PkgDownloader::PKG_PROGRESS;
    expected << PkgDownloader::PKG_ERROR;
    QCOMPARE(job.types(), expected);
    QCOMPARE(job.reports.last().info, f.error);
    QCOMPARE(job.reports.last().value, 0);
    if (f.info_first)
        QCOMPARE(job.reports.first().info, QFileInfo(package).fileName());
    // Looks at the first character: an empty text, as in the row answered with 500, skips the
    // check.
    if (*f.log)
        QVERIFY2(log.contains(f.log), qPrintable(log.dump()));

    // Nothing that a later run could take for a good package.
    QStringList left;
    // The name is known only after publishing, so it is filled in here. For "nothing to derive"
    // the list becomes the package alone; for a row without entries the directory must be empty,
    // hidden files included.
    for (const QString& entry : f.left)
        left << QString(entry).replace("{pkg}", name);
    QCOMPARE(allEntries(job.pkgDir()), left);
}

// The complete good path: a package is fetched, verified and the second file derived from it, with
// the reports, the bytes on disk and the request the cloud saw all checked.
void TestPkgDownloader::downloadsVerifiesAndDerives()
{
    Job job;
    FwToolFixture::Recipe recipe;
    recipe.payload = 3 * 1024 * 1024;
    const QString package = job.publish(recipe);
    QVERIFY(!package.isEmpty());
    const QString name = QFileInfo(package).fileName();
    const QByteArray bytes = FwToolFixture::readAll(package);
    QVERIFY(job.run());

    QCOMPARE(job.types(), QList<Info>({PkgDownloader::PKG_INFO, PkgDownloader::PKG_PROGRESS,
                                       PkgDownloader::PKG_DOWNLOADED}));
    QCOMPARE(job.reports.first().value, bytes.size());
    QCOMPARE(job.reports.first().info, name);
    QCOMPARE(job.reports.last().info, QString("Download successfully"));
    QCOMPARE(job.progressSum(), qint64(bytes.size()));
    QVERIFY(FwToolFixture::readAll(job.pkgDir() + "/" + name) == bytes);
    // Derived by the fixture from the published package and not from the downloaded one, so the
    // expected bytes do not depend on what the downloader wrote.
    const QByteArray derived = FwToolFixture::derived(package, job.tmp.path());
    QVERIFY(!derived.isEmpty());
    QVERIFY(FwToolFixture::readAll(job.pkgDir() + "/Ugsys_" + name) == derived);
    QCOMPARE(allEntries(job.pkgDir()), QStringList({name, "Ugsys_" + name}));

    // The query as the cloud received it.
    QCOMPARE(job.cloud->queries().size(), 1);
    const QJsonObject query = job.cloud->queries().first();
    // Compares the whole object, so an additional key would fail as well. pkg_type from the job's
    // query is absent, while "latest", a text and not a boolean, and an empty "device_info" have
    // been added.
    QCOMPARE(query, QJsonObject({{"product", "Pravix_kivu_2P"},
                                 {"branch", "OA_E"},
                                 {"platform", "Hi3516DV300"},
                                 {"status", "release"},
                                 {"version", "1.0.0.0"},
                                 {"seqid", "cam-1"},
                                 {"latest", "true"},
                                 {"device_info", ""}}));
    const auto headers = job.cloud->queryHeaders().first();
    QCOMPARE(headers.value("accept"), QByteArray("application/json"));
    QCOMPARE(headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(headers.value("charset"), QByteArray("utf-8"));
    QCOMPARE(job.cloud->downloads(), QStringList({name}));
}

void TestPkgDownloader::progressIsPaced()
{
    Job job;
    FwToolFixture::Recipe recipe;
    // 400 KiB in pieces of 16 KiB make about 25 pieces; at 10 ms each the download lasts some 250
    // ms, enough for about four reports 51 ms apart.
    recipe.payload = 400 * 1024;
    const QString package = job.publish(recipe);
    QVERIFY(!package.isEmpty());
    SimCloudBehaviour slow;
    slow.piece_delay_ms = 10;
    slow.piece_bytes = 16 * 1024;
    job.cloud->setBehaviour(slow);
    QVERIFY(job.run());

    QCOMPARE(job.reports.last().type, PkgDownloader::PKG_DOWNLOADED);
    QCOMPARE(job.progressSum(), QFileInfo(package).size());
    const QList<qint64> sent = job.progressTimes();
    // Makes sure the loop below has something to compare: with three reports it checks the gap
    // between the first two and leaves out the one before the closing report.
    QVERIFY2(sent.size() >= 3, qPrintable(QString::number(sent.size())));
    // Every report but the closing one waits for 51 ms since the one before.
    for (int i = 1; i + 1 < sent.size(); ++i)
        QVERIFY2(sent[i] - sent[i - 1] >= 51, qPrintable(QString::number(sent[i] - sent[i - 1])));
    for (const Report& r : job.reports) {
        if (r.type == PkgDownloader::PKG_PROGRESS)
            QVERIFY(r.value > 0 && r.info.isEmpty());
    }
}

// The cloud's digest in capitals must match the same file; md5Hex() gives lower case, hence the
// conversion.
void TestPkgDownloader::upperCaseMd5Matches()
{
    Job job;
    const QString package = job.publish();
    QVERIFY(!package.isEmpty());
    SimCloudBehaviour upper;
    editPackage(upper, "md5", md5Hex(FwToolFixture::readAll(package)).toUpper());
    job.cloud->setBehaviour(upper);
    QVERIFY(job.run());
    QCOMPARE(job.reports.last().type, PkgDownloader::PKG_DOWNLOADED);
}

void TestPkgDownloader::localPackageUpToDate()
{
    Job job;
    const QString package = job.publish();
    QVERIFY(!package.isEmpty());
    const QString name = QFileInfo(package).fileName();
    // The same name and the same bytes as in the cloud, in place before the job starts. No
    // download may follow, and no "Ugsys_" file is made either.
    QVERIFY(QFile::copy(package, job.pkgDir() + "/" + name));
    QVERIFY(job.run());

    QCOMPARE(job.types(), QList<Info>({PkgDownloader::PKG_INFO, PkgDownloader::PKG_UP_TO_DATE}));
    QCOMPARE(job.reports.last().info, QString("Local package is up to update"));
    QVERIFY(job.cloud->downloads().isEmpty());
    QCOMPARE(allEntries(job.pkgDir()), QStringList({name}));
}

void TestPkgDownloader::stalePackageIsReplaced()
{
    Job job;
    const QString package = job.publish();
    QVERIFY(!package.isEmpty());
    const QString name = QFileInfo(package).fileName();
    // Has the right name but other contents, so the name alone must not count as up to date.
    QVERIFY(FwToolFixture::write(job.pkgDir() + "/" + name, "an older build of that name"));
    // The derived file has to be renewed together with the package, or it would belong to a build
    // that is no longer there.
    QVERIFY(FwToolFixture::write(job.pkgDir() + "/Ugsys_" + name, "derived from the older build"));
    QVERIFY(job.run());

    QCOMPARE(job.reports.last().type, PkgDownloader::PKG_DOWNLOADED);
    QVERIFY(FwToolFixture::readAll(job.pkgDir() + "/" + name) == FwToolFixture::readAll(package));
    QVERIFY(FwToolFixture::readAll(job.pkgDir() + "/Ugsys_" + name)
            == FwToolFixture::derived(package, job.tmp.path()));
}

// With pkg_type 0 the file is any image: these pattern bytes are no firmware package, yet the job
// ends in PKG_DOWNLOADED and derives nothing.
void TestPkgDownloader::pcSoftwareImage()
{
    Job job;
    const QString name = "Pravix_kivu_2P_OA_E_Win_x64_0.1.21.0_release.dmg";
    const QByteArray image = FwToolFixture::pattern(5, 700 * 1024);
    QVERIFY(FwToolFixture::write(job.cloudDir() + "/" + name, image));
    // A camera package beside it is not the PC software.
    QVERIFY(!job.publish().isEmpty());
    job.downloader->query_info_ = QJsonObject{{"product", "Pravix_kivu_2P"},
                                              {"branch", "OA_E"},
                                              {"platform", "Win_x64"},
                                              {"status", "release"},
                                              {"version", "0.1.20.1"},
                                              {"seqid", "pc"},
                                              {"pkg_type", 0}};
    QVERIFY(job.run());

    QCOMPARE(job.types(), QList<Info>({PkgDownloader::PKG_INFO, PkgDownloader::PKG_PROGRESS,
                                       PkgDownloader::PKG_DOWNLOADED}));
    QCOMPARE(job.reports.first().info, name);
    QVERIFY(FwToolFixture::readAll(job.pkgDir() + "/" + name) == image);
    QCOMPARE(allEntries(job.pkgDir()), QStringList({name}));
}

// getPkgVer() is called directly, without start() and without waiting for a report. It must return
// the version from the answer and leave the job's own state alone.
void TestPkgDownloader::packageVersion()
{
    Job job;
    FwToolFixture::Recipe recipe;
    recipe.version = "1.0.10.0";
    QVERIFY(!job.publish(recipe).isEmpty());
    const QJsonObject query = Job::firmwareQuery("release");
    QCOMPARE(job.downloader->getPkgVer(query), QString("1.0.10.0"));
    // The question and its answer stay with the call, not with the downloader's job.
    QCOMPARE(job.downloader->query_info_, Job::firmwareQuery("release"));
    // No job has run, so the name consists of empty fields: the four underscores are those between
    // product, branch, platform, version and status.
    QVERIFY(job.downloader->getPkgName().startsWith("____"));

    SimCloudBehaviour broken;
    broken.raw_answer = "nonsense";
    job.cloud->setBehaviour(broken);
    // Null and not just empty, which lets a caller tell a failed query from an answer.
    QVERIFY(job.downloader->getPkgVer(query).isNull());
}

// The software check asks while a firmware job of the same downloader runs, and the cloud
// is slow with the check's answer: each gets the answer to its own question.
void TestPkgDownloader::versionQueryBesideAJob()
{
    Job job;
    const QString package = job.publish();
    QVERIFY(!package.isEmpty());
    const QString image = "Pravix_kivu_2P_OA_E_Win_x64_0.1.21.0_release.dmg";
    QVERIFY(FwToolFixture::write(job.cloudDir() + "/" + image, "image"));
    // "Win_x64" stands in the check's request but not in the firmware job's, so just the check's
    // answer is held back, for 2000 ms.
    DelayingProxy proxy(job.cloud->serverPort(), "Win_x64", 2000);
    QVERIFY(proxy.listen());
    job.downloader->setQueryUrl(
        QString("http://127.0.0.1:%1%2").arg(proxy.port()).arg(SimCloudServer::kQueryPath));
    // Has to exceed the proxy's delay: with the 800 ms set by Job the check would time out before
    // its answer is let through.
    job.downloader->setResponseTimeOut(10000);
    const QJsonObject pc_query{{"product", "Pravix_kivu_2P"},
                               {"branch", "OA_E"},
                               {"platform", "Win_x64"},
                               {"status", "release"},
                               {"version", "0.1.20.1"},
                               {"seqid", "pc"},
                               {"pkg_type", 0}};
    // Written in the check's thread and read here only after that thread has finished.
    QString latest;
    std::unique_ptr<QThread> check(QThread::create(
        [&job, &latest, pc_query] { latest = job.downloader->getPkgVer(pc_query); }));
    check->start();
    // The job starts once the check's request is known to be held, so the two queries overlap for
    // certain and not by luck of scheduling.
    QTRY_COMPARE(proxy.held(), 1);

    QVERIFY(job.run());
    // The proxy answers from this thread, so it must keep handling events meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(check->isFinished(), 10000);
    // An answer given to the wrong question would show here: the job would name the image, or the
    // check would return the firmware's version.
    QCOMPARE(job.reports.last().type, PkgDownloader::PKG_DOWNLOADED);
    QCOMPARE(job.reports.first().info, QFileInfo(package).fileName());
    QCOMPARE(job.cloud->downloads(), QStringList({QFileInfo(package).fileName()}));
    QCOMPARE(latest, QString("0.1.21.0"));
}

void TestPkgDownloader::destroyingARunningJobEndsIt()
{
    Job job;
    const QString package = job.publish();
    QVERIFY(!package.isEmpty());
    SimCloudBehaviour stall;
    stall.stall_after = 1000;
    job.cloud->setBehaviour(stall);
    // A minute of silence is allowed, so the time-out cannot be what ends the job within the 3000
    // ms measured below.
    job.downloader->setResponseTimeOut(60000);
    job.downloader->start();
    // The first report means that the query is over; the 200 ms after it let the download reach
    // the point where the cloud stops sending.
    QTRY_VERIFY(!job.reports.isEmpty());
    QTest::qWait(200);

    QElapsedTimer clock;
    clock.start();
    // Destroys the downloader from this thread while its own is still in the download. The
    // destructor has to end the job, and the partial file must be gone when it returns.
    job.downloader.reset();
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(allEntries(job.pkgDir()).isEmpty());
}

void TestPkgDownloader::stopEndsAStalledJob_data()
{
    QTest::addColumn<bool>("at_query");
    // The mode travels as an int and is cast back in the test, as the enum is not registered as a
    // meta-type.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("gap_ms");
    using Mode = StallingPeer::Mode;
    // Each sends often enough that the silence time-out never runs out, and slowly enough
    // that no other bound ends the job before the stop must.
    QTest::newRow("query: endless 100 Continue") << true << int(Mode::EndlessContinue) << 500;
    QTest::newRow("download: endless 100 Continue") << false << int(Mode::EndlessContinue) << 500;
    QTest::newRow("download: head one byte every 3 s") << false << int(Mode::TrickledHead) << 3000;
    QTest::newRow("download: body one byte every 3 s") << false << int(Mode::TrickledBody) << 3000;
}

// A job told to stop ends at once whatever the peer sends, and the next job runs.
void TestPkgDownloader::stopEndsAStalledJob()
{
    QFETCH(bool, at_query);
    QFETCH(int, mode);
    QFETCH(int, gap_ms);
    Job job;
    const QString package = job.publish();
    QVERIFY(!package.isEmpty());
    // The body's announced length equals the package's size, so the job does not end early over a
    // length that differs from pkgsize.
    StallingPeer peer(StallingPeer::Mode(mode), gap_ms, QFileInfo(package).size());
    QVERIFY(peer.listen());
    // Either the peer takes the cloud's place for the query, or the cloud answers the query and
    // names the peer as the place to download from.
    if (at_query) {
        job.downloader->setQueryUrl(peer.url(SimCloudServer::kQueryPath));
    } else {
        SimCloudBehaviour elsewhere;
        editPackage(elsewhere, "url", peer.url("/files/x.bin"));
        job.cloud->setBehaviour(elsewhere);
    }
    job.downloader->setResponseTimeOut(60000);
    job.downloader->start();
    QTRY_COMPARE(peer.requests(), 1);
    QTest::qWait(200);
    // Shows that the job is truly stuck, so that its end below is due to the stop.
    QVERIFY(!job.downloader->isFinished());

    // Only sets a flag, which the job has to notice by itself: wait() blocks this thread, and with
    // it the peer's timer, so no new bytes come along to wake the job.
    job.downloader->requestInterruption();
    QVERIFY(job.downloader->wait(2000));
    // The last report was queued and is delivered only when events are handled again, after wait()
    // has returned.
    QTRY_VERIFY(!job.reports.isEmpty() && isFinal(job.reports.last().type));
    QCOMPARE(job.reports.last().type, PkgDownloader::PKG_ERROR);
    QCOMPARE(job.reports.last().info, at_query ? kQueryFailed : kDownloadFailed);
    QTRY_COMPARE(peer.dropped(), 1);
    QVERIFY(allEntries(job.pkgDir()).isEmpty());

    // Undoes both kinds of redirection and empties the list, as run() would otherwise take the old
    // PKG_ERROR for the new job's end. The downloader is the same object, which shows that a stop
    // does not outlast its job.
    job.downloader->setQueryUrl(job.cloud->queryUrl());
    job.cloud->setBehaviour(SimCloudBehaviour());
    job.reports.clear();
    QVERIFY(job.run());
    QCOMPARE(job.reports.last().type, PkgDownloader::PKG_DOWNLOADED);
}

void TestPkgDownloader::plantedLinksAreNotFollowed_data()
{
    // Where the link is planted, relative to the package directory; "{pkg}" is replaced once the
    // package's name is known.
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("target_is_package");
    // The write would go through the link; the target looks like the package already there.
    QTest::newRow("at the partial file") << ".{pkg}.download.part" << false;
    QTest::newRow("at the package, to a copy of it") << "{pkg}" << true;
}

// A link planted in the download directory aims nothing outside it: the target stays as it
// was and the package ends up a file of its own.
void TestPkgDownloader::plantedLinksAreNotFollowed()
{
    QFETCH(QString, link);
    QFETCH(bool, target_is_package);
    Job job;
    const QString package = job.publish();
    QVERIFY(!package.isEmpty());
    const QString name = QFileInfo(package).fileName();
    const QByteArray bytes = FwToolFixture::readAll(package);
    // Beside the package directory and not in it, so it does not appear in the listing compared at
    // the end.
    const QString target = job.tmp.path() + "/outside";
    const QByteArray before = target_is_package ? bytes : QByteArray("someone else's file");
    QVERIFY(FwToolFixture::write(target, before));
    // QFile::link() takes the existing file first and the place of the new link second.
    QVERIFY(QFile::link(target, job.pkgDir() + "/" + QString(link).replace("{pkg}", name)));
    QVERIFY(job.run());

    // For the link to an identical copy this must not be PKG_UP_TO_DATE: equal bytes behind a link
    // do not count as a local package, unlike the real file in localPackageUpToDate().
    QCOMPARE(job.reports.last().type, PkgDownloader::PKG_DOWNLOADED);
    QVERIFY(FwToolFixture::readAll(target) == before);
    const QFileInfo got(job.pkgDir() + "/" + name);
    // Reading through a link would give the right bytes too, so the contents alone would not prove
    // that the package is a file of its own.
    QVERIFY(!got.isSymLink());
    QVERIFY(FwToolFixture::readAll(got.filePath()) == bytes);
    QCOMPARE(allEntries(job.pkgDir()), QStringList({name, "Ugsys_" + name}));
}

// Runs the tests under a QCoreApplication, which gives the event handling that queued reports and
// sockets need without a display. The moc file is included because the class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(TestPkgDownloader)
#include "tst_PkgDownloader.moc"
