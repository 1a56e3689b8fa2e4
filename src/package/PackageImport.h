#pragma once

#include <QJsonObject>
#include <QString>
#include <QThread>

#include <atomic>

namespace kalo::pc {

// A package file the user picked, checked and copied beside the firmware store in a thread
// of its own, since both take about a second for a large package. The copy goes under a
// hidden name, which the store never lists; the owner makes room in the store and moves it
// in once the check has passed. checked() reports the end of the work.
class PackageImport : public QThread
{
    Q_OBJECT
public:
    // `target` is where the package goes in the store; `product_info` what it is checked
    // against.
    PackageImport(QString source, QString target, QJsonObject product_info,
                  QObject* parent = nullptr);
    // Waits for the work, which stops at its next block once asked to; removes a copy that
    // was not moved into the store.
    ~PackageImport() override;

    const QString& target() const { return target_; }
    // Valid once checked() was sent.
    bool isValid() const { return valid_; }
    // The source is the target itself, so nothing was copied.
    bool isInStore() const { return in_store_; }
    // The copy, or empty when there is none (in the store already, or the copy failed).
    QString stagedPath() const { return staged_; }

    static constexpr int kStopMs = 30000;

signals:
    void checked(bool valid);

protected:
    void run() override;

private:
    bool copyToStaging();

    const QString source_;
    const QString target_;
    const QJsonObject product_info_;
    std::atomic<bool> valid_{false};
    std::atomic<bool> in_store_{false};
    QString staged_;
};

} // namespace kalo::pc
