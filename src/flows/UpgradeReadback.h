#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QTimer;

namespace kalo::pc {

class UvcDevices;

// Whether cameras that reported a successful upgrade really run the new firmware. A camera
// reboots after its report and re-enumerates in its UVC personality as a new device; its
// initialisation reads its version, so the registry's announcement of that camera (the
// same unique id, in UVC mode) is the answer, without asking the camera again. Cameras are
// watched independently, each bounded by its own time-out. Lives on the registry's thread.
class UpgradeReadback : public QObject
{
    Q_OBJECT
public:
    enum Outcome : int {
        Confirmed = 0,
        OtherVersion = 1,
        NotBack = 2,
    };
    Q_ENUM(Outcome)

    explicit UpgradeReadback(UvcDevices* registry, QObject* parent = nullptr);
    ~UpgradeReadback() override;

    // Waits for the camera with this unique id to come back running `expected`; answered by
    // decided() once, unless forgotten first. Watching a camera again starts afresh.
    void watch(const QByteArray& uuid, const QString& expected, int timeout_ms);
    void forget(const QByteArray& uuid);
    bool isWatching(const QByteArray& uuid) const { return pending_.contains(uuid); }

    // Versions as four dotted numbers; equal in value, not only in spelling.
    static bool sameVersion(const QString& reported, const QString& expected);

    // The text a user reads when the camera came back with another version.
    static QString otherVersionText(const QString& reported, const QString& expected);

signals:
    // `reported` is the version the camera came back with, empty for NotBack.
    void decided(const QByteArray& uuid, kalo::pc::UpgradeReadback::Outcome outcome,
                 const QString& reported, const QString& expected);

private:
    struct Pending
    {
        QString expected;
        QTimer* timer = nullptr;
    };

    void onDevChanged(const QByteArray& sn, bool flag);
    void decide(const QByteArray& uuid, Outcome outcome, const QString& reported);

    UvcDevices* registry_;
    QHash<QByteArray, Pending> pending_;
};

} // namespace kalo::pc
