/*
 * Keeps numbered camera presets, counted from 1, either in a camera's own list in the settings
 * file or in the global slots that serve cameras without one. Reads go through presetsOf(), which
 * picks the list. The edits of a single preset take a copy from editable(), change it and hand it
 * whole to writeOwn(), so the first edit turns the global presets into the camera's own copy,
 * which later global changes no longer reach. After a successful write the notifier is told, with
 * the serial for a camera and an empty string for the global list.
 */
#include "profiles/PresetBook.h"

#include "comm/GlobalParams.h"
#include "comm/GlobalParamsTable.h"
#include "profiles/CameraGroup.h"
#include "profiles/PresetNotifier.h"
#include "profiles/ProfilesLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QSettings>

#include <cmath>
#include <limits>

namespace kalo::pc {

namespace {

const char* const kArray = "presets";

// Out of range gives 0 instead of wrapping in the cast, where 40000 would become -25536. A missing
// key and text that is no number give 0 too.
int16_t readInt16(const QVariant& stored)
{
    bool ok = false;
    const qlonglong v = stored.toLongLong(&ok);
    return ok && v >= std::numeric_limits<int16_t>::min()
                   && v <= std::numeric_limits<int16_t>::max()
               ? static_cast<int16_t>(v)
               : 0;
}

double readDouble(const QVariant& stored, double def)
{
    bool ok = false;
    const double v = stored.toDouble(&ok);
    return ok && std::isfinite(v) ? v : def;
}

// Zoom ratios start at 1; anything else in the file was not written by us.
double readZoom(const QVariant& stored)
{
    const double zoom = readDouble(stored, 1.0);
    return zoom >= 1.0 ? zoom : 1.0;
}

// 0 stands for no speed of its own: zero, negative, infinite and NaN speeds all end as 0, and
// speedOf() then falls back to the shared reference.
double ownSpeed(double speed)
{
    return std::isfinite(speed) && speed > 0 ? speed : 0.0;
}

QString boundedName(const QString& name)
{
    return name.left(PresetBook::kMaxNameLength);
}

bool validNumber(int n, int count)
{
    return n >= 1 && n <= count;
}

} // namespace

bool Preset::operator==(const Preset& other) const
{
    return x == other.x && y == other.y && z == other.z && zoom == other.zoom && name == other.name
           && speed == other.speed;
}

PresetBook::PresetBook(GlobalParams& params)
    : params_(params)
    , notifier_(std::make_unique<PresetNotifier>())
{
    // The book is made by whichever thread asks first, so the notifier is moved to the
    // application's thread; without an application object it stays where it was made.
    if (const QCoreApplication* app = QCoreApplication::instance())
        notifier_->moveToThread(app->thread());
}

PresetBook::~PresetBook() = default;

PresetBook& PresetBook::get()
{
    static PresetBook book(GlobalParams::get());
    return book;
}

double PresetBook::speedOf(const Preset& preset) const
{
    return preset.speed > 0 ? preset.speed : params_.preset_speed_ref;
}

// Unused slots are skipped and the rest close up, so a preset's number does not tell its slot:
// with only slots 0 and 4 used, slot 4 is preset 2. Takes no lock; presetsOf() calls it with the
// lock held.
QList<Preset> PresetBook::globalPresets() const
{
    QList<Preset> presets;
    for (const PresetPos& slot : params_.preset_pos) {
        if (!slot.used_)
            continue;
        Preset preset;
        preset.x = slot.x_;
        preset.y = slot.y_;
        preset.z = slot.z_;
        preset.zoom = slot.zoom_;
        preset.name = slot.name_;
        preset.speed = ownSpeed(slot.speed_);
        presets.append(preset);
    }
    return presets;
}

Preset PresetBook::readPreset(QSettings& s) const
{
    Preset preset;
    preset.x = readInt16(s.value(QStringLiteral("x")));
    preset.y = readInt16(s.value(QStringLiteral("y")));
    preset.z = readInt16(s.value(QStringLiteral("z")));
    preset.zoom = readZoom(s.value(QStringLiteral("zoom")));
    preset.name = boundedName(s.value(QStringLiteral("name")).toString());
    preset.speed = ownSpeed(readDouble(s.value(QStringLiteral("speed")), 0.0));
    return preset;
}

// The file may claim any size; no more than kMaxPresets entries are read.
QList<Preset> PresetBook::ownPresets(QSettings& s, const QString& group) const
{
    QList<Preset> presets;
    // The caller holds the lock. Array and group are closed again below, innermost first, or later
    // keys of the shared QSettings would be looked up inside them.
    s.beginGroup(group);
    const int size = s.beginReadArray(QString::fromLatin1(kArray));
    for (int i = 0; i < size && i < kMaxPresets; ++i) {
        s.setArrayIndex(i);
        presets.append(readPreset(s));
    }
    s.endArray();
    s.endGroup();
    return presets;
}

QList<Preset> PresetBook::presetsOf(const QString& serial) const
{
    // Held across the check and the read, so the list cannot change between them. hasOwnPresets()
    // locks the same mutex again, which therefore has to be recursive.
    QMutexLocker locker(params_.mutex.get());
    const QString group = CameraGroup::of(serial);
    if (group.isEmpty() || !hasOwnPresets(serial))
        return globalPresets();
    return ownPresets(*params_.settings, group);
}

bool PresetBook::hasOwnPresets(const QString& serial) const
{
    QMutexLocker locker(params_.mutex.get());
    const QString group = CameraGroup::of(serial);
    // The size key decides, not the entries, so a camera whose list was emptied keeps an empty
    // list and does not fall back to the global presets.
    return !group.isEmpty()
           && params_.settings->contains(group + QLatin1Char('/') + QLatin1String(kArray)
                                         + QStringLiteral("/size"));
}

std::optional<Preset> PresetBook::recall(const QString& serial, int n) const
{
    const QList<Preset> presets = presetsOf(serial);
    if (!validNumber(n, presets.size()))
        return std::nullopt;
    return presets[n - 1];
}

std::optional<QList<Preset>> PresetBook::editable(const QString& serial) const
{
    if (CameraGroup::of(serial).isEmpty()) {
        qCWarning(lcProfiles).noquote()
            << "Presets not kept for a camera whose serial number"
            << "is empty or longer than" << CameraGroup::kMaxSerialBytes << "bytes";
        return std::nullopt;
    }
    return presetsOf(serial);
}

// Replaces the whole list. The serial must have passed editable() first, since an unusable one
// yields an empty group name and so no camera's group to write in.
bool PresetBook::writeOwn(const QString& serial, const QList<Preset>& presets)
{
    QMutexLocker locker(params_.mutex.get());
    QSettings& s = *params_.settings;
    s.beginGroup(CameraGroup::of(serial));
    // Entries past the new end would otherwise stay in the file under the array's keys.
    s.remove(QString::fromLatin1(kArray));
    s.beginWriteArray(QString::fromLatin1(kArray), int(presets.size()));
    for (int i = 0; i < presets.size(); ++i) {
        const Preset& preset = presets[i];
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("x"), int(preset.x));
        s.setValue(QStringLiteral("y"), int(preset.y));
        s.setValue(QStringLiteral("z"), int(preset.z));
        s.setValue(QStringLiteral("zoom"), preset.zoom);
        s.setValue(QStringLiteral("name"), boundedName(preset.name));
        s.setValue(QStringLiteral("speed"), ownSpeed(preset.speed));
    }
    s.endArray();
    // An empty array writes no size of its own, and the size is what marks an own copy.
    if (presets.isEmpty())
        s.setValue(QLatin1String(kArray) + QStringLiteral("/size"), 0);
    s.endGroup();
    s.sync();
    if (s.status() != QSettings::NoError) {
        qCWarning(lcProfiles).noquote()
            << "Presets of camera" << serial << "could not be written to" << s.fileName();
        return false;
    }
    // Released before notifying, so that whatever notify() sets off does not run under this call's
    // lock.
    locker.unlock();
    notifier_->notify(serial);
    return true;
}

bool PresetBook::setGlobalPresets(const QList<Preset>& presets)
{
    QMutexLocker locker(params_.mutex.get());
    // Runs over the slots, not the list, so that old presets past the new end go too: 2 presets
    // fill slots 0 and 1, and each later slot gets a default PresetPos.
    for (int i = 0; i < kPresetSlots; ++i) {
        PresetPos slot;
        if (i < presets.size()) {
            const Preset& preset = presets[i];
            slot.x_ = preset.x;
            slot.y_ = preset.y;
            slot.z_ = preset.z;
            slot.zoom_ = preset.zoom;
            slot.name_ = boundedName(preset.name);
            slot.speed_ = ownSpeed(preset.speed);
            slot.used_ = true;
        }
        params_.preset_pos[i] = slot;
    }
    if (presets.size() > kPresetSlots)
        qCWarning(lcProfiles) << "Only" << kPresetSlots << "global presets are kept, not"
                              << presets.size();
    // Written at once like a camera's, not only when the application ends.
    if (!params_.savePresetSlots()) {
        qCWarning(lcProfiles).noquote()
            << "Global presets could not be written to" << params_.settings->fileName();
        return false;
    }
    locker.unlock();
    notifier_->notify(QString());
    return true;
}

// Overwrites preset n or, past the end, appends: with 3 presets, n = 5 (if kMaxPresets allows it)
// is stored as preset 4 and 4 is returned, so callers must go by the result, not by the n they
// passed. 0 reports a refusal or a failed write.
int PresetBook::store(const QString& serial, int n, int16_t x, int16_t y, int16_t z, double zoom)
{
    std::optional<QList<Preset>> presets = editable(serial);
    if (!presets || n < 1 || n > kMaxPresets)
        return 0;
    if (n > presets->size()) {
        if (presets->size() >= kMaxPresets)
            return 0;
        presets->append(Preset());
        n = int(presets->size());
    }
    // Only position and zoom change, so an overwritten preset keeps its name and speed.
    Preset& preset = (*presets)[n - 1];
    preset.x = x;
    preset.y = y;
    preset.z = z;
    preset.zoom = std::isfinite(zoom) && zoom >= 1.0 ? zoom : 1.0;
    return writeOwn(serial, *presets) ? n : 0;
}

bool PresetBook::rename(const QString& serial, int n, const QString& name)
{
    std::optional<QList<Preset>> presets = editable(serial);
    if (!presets || !validNumber(n, presets->size()))
        return false;
    (*presets)[n - 1].name = boundedName(name);
    return writeOwn(serial, *presets);
}

bool PresetBook::setSpeed(const QString& serial, int n, double speed)
{
    std::optional<QList<Preset>> presets = editable(serial);
    if (!presets || !validNumber(n, presets->size()))
        return false;
    (*presets)[n - 1].speed = ownSpeed(speed);
    return writeOwn(serial, *presets);
}

bool PresetBook::remove(const QString& serial, int n)
{
    std::optional<QList<Preset>> presets = editable(serial);
    if (!presets || !validNumber(n, presets->size()))
        return false;
    presets->removeAt(n - 1);
    return writeOwn(serial, *presets);
}

bool PresetBook::move(const QString& serial, int from, int to)
{
    std::optional<QList<Preset>> presets = editable(serial);
    if (!presets || !validNumber(from, presets->size()) || !validNumber(to, presets->size()))
        return false;
    // The presets between shift, nothing is swapped: moving 1 to 3 in A, B, C gives B, C, A.
    presets->move(from - 1, to - 1);
    return writeOwn(serial, *presets);
}

bool PresetBook::setPresets(const QString& serial, const QList<Preset>& presets)
{
    // Called only to check the serial and log a refusal; the list it returns is not used.
    if (!editable(serial))
        return false;
    return writeOwn(serial, presets.mid(0, kMaxPresets));
}

} // namespace kalo::pc
