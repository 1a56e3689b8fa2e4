#pragma once

#include <QString>

namespace kalo::pc {

class UvcDevice;

// A camera found in its network personality that no flow of ours sent there: the run that
// switched it for an upgrade or a log export quit, crashed or slept midway, and left so it
// would never show up as a UVC camera again until unplugged. Its download finishes when the
// store still holds a newer package for it, which the PC-side service then serves; any other
// is rebooted into UVC. Either way one line says which.
class StrandedCameras
{
public:
    enum class Outcome { Served, Rebooted, Failed };

    // On the camera's worker, since both requests wait on the camera. firmware_dir is the
    // store the PC-side service serves.
    static Outcome settle(UvcDevice& camera, const QString& firmware_dir);

    // True when the store holds a package for the camera's product, of a build the camera
    // may take, newer than the firmware it runs.
    static bool holdsNewerPackage(const UvcDevice& camera, const QString& firmware_dir);
};

} // namespace kalo::pc
