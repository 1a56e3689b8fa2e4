#include "IncomingPackage.h"

#include "FirmwarePackage.h"

#include <QFile>

#include <algorithm>

namespace kalo::pc {

// The file as it will be once whole: its announced size, and the bytes written so far. A
// read that reaches past them fails like a short file and is remembered, so the plan is
// taken again once those bytes are there.
class IncomingPackage::ArrivedBytes : public QFile
{
public:
    ArrivedBytes(const QString& path, qint64 size)
        : QFile(path)
        , size_(size)
    {
    }

    qint64 size() const override { return size_; }
    void setArrived(qint64 arrived)
    {
        arrived_ = arrived;
        wanted_ = 0;
    }
    // The end of the first read that found its bytes missing, or 0.
    qint64 wanted() const { return wanted_; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 at = pos();
        const qint64 allowed = std::max<qint64>(0, std::min(max, arrived_ - at));
        if (allowed < max && wanted_ == 0)
            wanted_ = at + max;
        return allowed == 0 ? 0 : QFile::readData(data, allowed);
    }

private:
    const qint64 size_;
    qint64 arrived_ = 0;
    qint64 wanted_ = 0;
};

IncomingPackage::IncomingPackage(const QString& path, qint64 size, bool firmware,
                                 const QJsonObject& product_info)
    : size_(size)
{
    digests_.beginStream();
    digests_.request(RegionDigests::Md5, 0, size_);
    if (!firmware)
        return;
    auto view = std::make_unique<ArrivedBytes>(path, size_);
    // Unbuffered: a buffered read would keep bytes read before the rest arrived.
    if (!view->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return;
    view_ = view.get();
    planner_ = std::make_unique<FirmwarePackage>(std::move(view), product_info);
}

IncomingPackage::~IncomingPackage()
{
    finish();
}

void IncomingPackage::plan()
{
    view_->setArrived(received_);
    planner_->planDigests(digests_);
    ++plans_;
    const qint64 wanted = view_->wanted();
    if (wanted == 0 || plans_ >= kMaxPlans) {
        planner_.reset();
        view_ = nullptr;
        return;
    }
    plan_at_ = wanted;
}

void IncomingPackage::append(const QByteArray& chunk)
{
    if (finished_)
        return;
    received_ += chunk.size();
    // Planned before the chunk is digested, so that a region starting in it is digested
    // from its first byte.
    if (planner_ && received_ >= plan_at_)
        plan();
    digests_.feed(chunk.constData(), chunk.size());
}

void IncomingPackage::finish()
{
    if (finished_)
        return;
    finished_ = true;
    digests_.endStream();
    planner_.reset();
    view_ = nullptr;
}

QByteArray IncomingPackage::md5() const
{
    return received_ == size_ ? digests_.md5(0, size_) : QByteArray();
}

} // namespace kalo::pc
