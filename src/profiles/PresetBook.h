#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QSettings;

namespace kalo::pc {

class GlobalParams;
class PresetNotifier;

// One remembered gimbal attitude of a camera with the zoom it was taken at. An empty name
// stands for the default name of the preset's place, which the windows show in the language
// of the moment. speed is the reference speed the gimbal moves at to recall it; 0 stands for
// the default, preset_speed_ref, whatever it is when the preset is recalled.
struct Preset
{
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    double zoom = 1.0;
    QString name;
    double speed = 0.0;

    bool operator==(const Preset& other) const;
};

// The presets of each camera, kept by serial number in the settings file beside the others.
// A camera that has none of its own is shown the presets of the file's global array, as
// releases before per-camera presets kept them; a change made for a camera never writes that
// array, so a file keeps it as it was. The first change made for a camera gives it its own
// copy, which from then on is all it shows (also when the user deleted every preset in it).
// The global array changes only through setGlobalPresets, which the windows use while no
// camera is selected.
//
// Presets are numbered from 1 in the order shown. Every change is written to the file at
// once and told through notifier(). Any thread may call, one at a time: the settings file's
// lock is taken for each call.
class PresetBook
{
public:
    static constexpr int kMaxPresets = 9;
    static constexpr int kMaxNameLength = 64;

    // The notifier goes to the application's thread when there is an application.
    explicit PresetBook(GlobalParams& params);
    ~PresetBook();
    // Over the application's settings.
    static PresetBook& get();

    PresetBook(const PresetBook&) = delete;
    PresetBook& operator=(const PresetBook&) = delete;

    QList<Preset> presetsOf(const QString& serial) const;
    bool hasOwnPresets(const QString& serial) const;
    std::optional<Preset> recall(const QString& serial, int n) const;

    // Puts the attitude and zoom into preset n, keeping its name and speed; an n past the last
    // preset adds one at the end with the default name and speed. Returns the number of the
    // preset stored, 0 when refused (n below 1 or above kMaxPresets, a full book, a serial
    // number that cannot be kept).
    int store(const QString& serial, int n, int16_t x, int16_t y, int16_t z, double zoom);
    bool rename(const QString& serial, int n, const QString& name);
    // A speed that is not a positive number puts the preset back on the default speed.
    bool setSpeed(const QString& serial, int n, double speed);
    bool remove(const QString& serial, int n);
    // Takes preset from out of its place and puts it at place to, the others closing up.
    bool move(const QString& serial, int from, int to);
    // The camera's presets become these, as far as kMaxPresets of them.
    bool setPresets(const QString& serial, const QList<Preset>& presets);

    // The global presets become these, as far as the file's array holds them.
    bool setGlobalPresets(const QList<Preset>& presets);

    // The speed preset is recalled at: its own, or the default.
    double speedOf(const Preset& preset) const;

    PresetNotifier* notifier() const { return notifier_.get(); }

private:
    QList<Preset> globalPresets() const;
    QList<Preset> ownPresets(QSettings& s, const QString& group) const;
    // Writes and, when the file took it, tells the notifier.
    bool writeOwn(const QString& serial, const QList<Preset>& presets);
    // The presets a change to serial's starts from, or nothing for a serial that cannot be
    // kept.
    std::optional<QList<Preset>> editable(const QString& serial) const;
    Preset readPreset(QSettings& s) const;

    GlobalParams& params_;
    std::unique_ptr<PresetNotifier> notifier_;
};

} // namespace kalo::pc
