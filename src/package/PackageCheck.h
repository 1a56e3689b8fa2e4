#pragma once

#include <QJsonObject>
#include <QString>
#include <QThread>

namespace kalo::pc {

// Verifies one package file in a thread of its own: a large package takes about a second to
// read, which a window must not spend. checked() reports the verdict once. Made without a
// parent, it deletes itself once finished; an owner going away waits for it, bounded.
class PackageCheck : public QThread
{
    Q_OBJECT
public:
    static constexpr int kStopMs = 30000;

    PackageCheck(QString path, QJsonObject product_info);

    const QString& path() const { return path_; }

signals:
    void checked(bool valid);

protected:
    void run() override;

private:
    const QString path_;
    const QJsonObject product_info_;
};

} // namespace kalo::pc
