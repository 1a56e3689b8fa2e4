#include "FwToolCommands.h"

#include "FwToolArgs.h"
#include "package/FirmwarePackage.h"
#include "package/PackageBuilder.h"
#include "package/PackageHeaders.h"
#include "package/PackageIo.h"
#include "package/PackageName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <cstdio>

using kalo::pc::CameraPackage;
using kalo::pc::FirmwarePackage;
using kalo::pc::kPkgHeaderSize;
using kalo::pc::PackageBuilder;
using kalo::pc::UgCamMdlInfoHeader;
using kalo::pc::UgCamPkgInfoHeader;
using kalo::pc::UgFwPkgHeader;
using kalo::pc::UgMdlPkgInfoHeader;
namespace PackageIo = kalo::pc::PackageIo;

namespace {

// Starts false, so debug and info messages logged before the arguments are parsed stay hidden.
bool show_details = false;

// Debug and info messages count as details and go to stdout; warnings and worse go to stderr
// whatever show_details says, so the reasons for a failure are visible without --verbose.
void toolMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    const QByteArray line = msg.toLocal8Bit() + '\n';
    if (type == QtDebugMsg || type == QtInfoMsg) {
        if (show_details)
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        // Returns even when the line was not printed, so a hidden detail does not fall through to
        // stderr.
        return;
    }
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

// Reports an error and hands the given code straight back, which lets a command end with a single
// return statement.
int fail(const QString& command, int code, const QString& message)
{
    const QByteArray line = ("pravix-fwtool: " + command + ": " + message + "\n").toLocal8Bit();
    // stdout is buffered apart from stderr. Flushing it first keeps the header dumps ahead of the
    // error that ended them when both streams go to the same place.
    std::fflush(stdout);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    return code;
}

// Prints a command's result. It bypasses the message handler, so scripts get the line with or
// without --verbose.
void printLine(const QString& text)
{
    const QByteArray line = (text + "\n").toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
}

// Returns false after the error has been printed and code has been set; on success code keeps the
// caller's value. The valued set names the options that take a value, and verbose is the one plain
// flag, common to the four commands.
bool parseArgs(const QString& command, const QStringList& args, const QSet<QString>& valued,
               FwToolArgs& parsed, int positional, int& code)
{
    QString error;
    if (!parsed.parse(args, valued, {"verbose"}, &error)) {
        code = fail(command, kExitUsage, error);
        return false;
    }
    // The count must match exactly. A derive call with only FILE has 1 positional argument instead
    // of 2 and ends with "expects 2 file arguments".
    if (parsed.positional().size() != positional) {
        code = fail(command, kExitUsage,
                    QString("expects %1 file argument%2 (see --help)")
                        .arg(positional)
                        .arg(positional == 1 ? "" : "s"));
        return false;
    }
    // Assigns the flag both ways, so a command that wants details regardless has to switch them on
    // after this call.
    setShowDetails(parsed.has("verbose"));
    return true;
}

// Leaves the file open on success. The isFile test turns away directories, so they get the same
// "cannot open" error as a missing file.
bool openReadable(const QString& path, QFile& file)
{
    file.setFileName(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
}

// Package, module, camera package and camera module headers are all read at the one size
// kPkgHeaderSize, which is why a header's position can be computed from its index alone.
bool readHeader(QFile& file, qint64 offset, QByteArray& bytes)
{
    return PackageIo::readExact(&file, offset, kPkgHeaderSize, bytes);
}

// The camera package at `base`, as far as its headers lie inside the file.
bool dumpCameraPackage(const QString& command, QFile& file, qint64 base, int& code)
{
    QByteArray bytes;
    // The base comes from a module header in the file and may point anywhere, so a failed read
    // here is put down to the package and not to the disk.
    if (!readHeader(file, base, bytes)) {
        code = fail(command, kExitInvalid,
                    QString("camera package header at %1 lies outside the file").arg(base));
        return false;
    }
    const UgCamPkgInfoHeader cam = UgCamPkgInfoHeader::fromBytes(bytes);
    cam.printInfo();
    // The table is the package header plus one header per module: 2 modules make 3 headers. The
    // count is widened to 64 bits before 1 is added, because 4294967295 + 1 would wrap to 0 in 32
    // bits and the empty table would pass the check below.
    const qint64 table = qint64(kPkgHeaderSize) * (qint64(cam.module_number) + 1);
    // Checking the whole table first bounds the loop by the file size, so a huge module number is
    // refused before any module header is printed.
    if (!PackageIo::regionInside(base, table, file.size())) {
        code = fail(command, kExitInvalid,
                    QString("camera module number %1 exceeds the file").arg(cam.module_number));
        return false;
    }
    for (uint32_t i = 0; i < cam.module_number; ++i) {
        // Slot 0 holds the camera package header, so module i sits in slot i + 1. The table is
        // known to lie inside the file by now, which makes a failure here a read error and not an
        // invalid package.
        if (!readHeader(file, base + qint64(kPkgHeaderSize) * (i + 1), bytes)) {
            code = fail(command, kExitIo, "read failed");
            return false;
        }
        UgCamMdlInfoHeader::fromBytes(bytes).printInfo();
    }
    return true;
}

// Builds the expected identity that FirmwarePackage is constructed with. Both verify and derive go
// through here, so the key names are kept in one place.
QJsonObject productInfo(const QString& product, const QString& branch, const QString& platform)
{
    QJsonObject info;
    info.insert("product", product);
    info.insert("branch", branch);
    info.insert("platform", platform);
    return info;
}

} // namespace

// The handler is process-wide and should be in place before a command runs; otherwise Qt's default
// handler would print the details that show_details is meant to hold back.
void installToolMessageHandler()
{
    qInstallMessageHandler(toolMessageHandler);
}

void setShowDetails(bool show)
{
    show_details = show;
}

// Prints the headers in file order and stops at the first one that cannot be read. Headers printed
// before that point stay on stdout, followed by the error on stderr.
int runInfo(const QStringList& args)
{
    const QString cmd = "info";
    FwToolArgs parsed;
    int code = kExitOk;
    if (!parseArgs(cmd, args, {}, parsed, 1, code))
        return code;
    // The dumps are the whole output of this command, so they are shown without --verbose. This
    // has to follow parseArgs, which has just set the flag from the options.
    setShowDetails(true);
    const QString path = parsed.positional().front();
    QFile file;
    if (!openReadable(path, file))
        return fail(cmd, kExitIo, "cannot open " + path);

    QByteArray bytes;
    if (!readHeader(file, 0, bytes))
        return fail(cmd, kExitInvalid, path + " is shorter than a package header");
    const UgFwPkgHeader header = UgFwPkgHeader::fromBytes(bytes);
    header.printInfo();
    // Same sum as in dumpCameraPackage, in 64 bits for the same reason. The table starts at offset
    // 0 here, so comparing its length with the file size is enough.
    const qint64 table = qint64(kPkgHeaderSize) * (qint64(header.module_number) + 1);
    if (table > file.size())
        return fail(cmd, kExitInvalid,
                    QString("module number %1 exceeds the file").arg(header.module_number));
    for (uint32_t k = 0; k < header.module_number; ++k) {
        // Module k follows the package header, so it is read from slot k + 1.
        if (!readHeader(file, qint64(kPkgHeaderSize) * (k + 1), bytes))
            return fail(cmd, kExitIo, "read failed");
        const UgMdlPkgInfoHeader module = UgMdlPkgInfoHeader::fromBytes(bytes);
        module.printInfo();
        // Device id 1 marks the camera module, whose data is itself a package with its own header
        // table starting at module.offset. Other modules skip the dump through the short-circuit.
        // On failure dumpCameraPackage has already printed the error and set code.
        if (module.device_id == 1 && !dumpCameraPackage(cmd, file, module.offset, code))
            return code;
    }
    return kExitOk;
}

// Checks a package against an identity given by the caller. Unlike derive it never falls back on
// the header's own values, so the three options are mandatory.
int runVerify(const QStringList& args)
{
    const QString cmd = "verify";
    FwToolArgs parsed;
    int code = kExitOk;
    if (!parseArgs(cmd, args, {"product", "branch", "platform"}, parsed, 1, code))
        return code;
    for (const char* required : {"product", "branch", "platform"}) {
        if (!parsed.has(required))
            return fail(cmd, kExitUsage, QString("--%1 is required").arg(required));
    }
    const QString path = parsed.positional().front();
    // verifyFirmware only answers true or false. Opening the file beforehand separates an
    // unreadable file, exit code 3, from a package that fails its checks, exit code 1.
    QFile probe;
    if (!openReadable(path, probe))
        return fail(cmd, kExitIo, "cannot open " + path);
    // Only the path is passed on, so this handle has no further use.
    probe.close();

    FirmwarePackage pkg(path, productInfo(parsed.value("product"), parsed.value("branch"),
                                          parsed.value("platform")));
    if (!pkg.verifyFirmware())
        return fail(cmd, kExitInvalid, path + ": verification failed");
    printLine(path + ": OK");
    return kExitOk;
}

int runDerive(const QStringList& args)
{
    const QString cmd = "derive";
    FwToolArgs parsed;
    int code = kExitOk;
    if (!parseArgs(cmd, args, {"devices", "camera-modules", "product", "branch", "platform"},
                   parsed, 2, code))
        return code;
    const QString path = parsed.positional()[0];
    QString out = parsed.positional()[1];

    QList<FirmwarePackage::DEV_ID> dev_ids{1};
    QList<CameraPackage::CAM_MDL_ID> cam_ids{0, 7};
    if (parsed.has("devices") && !parseIdList(parsed.value("devices"), dev_ids))
        return fail(cmd, kExitUsage, "--devices expects comma-separated numbers");
    if (parsed.has("camera-modules") && !parseIdList(parsed.value("camera-modules"), cam_ids))
        return fail(cmd, kExitUsage, "--camera-modules expects comma-separated numbers");

    QFile file;
    if (!openReadable(path, file))
        return fail(cmd, kExitIo, "cannot open " + path);
    // Without explicit product information the package is checked against its own header:
    // the derivation then proves the package consistent, not that it suits a camera.
    QByteArray bytes;
    UgFwPkgHeader header;
    if (readHeader(file, 0, bytes))
        header = UgFwPkgHeader::fromBytes(bytes);
    file.close();
    const auto pick = [&](const char* name, const char* field, int width) {
        return parsed.has(name) ? parsed.value(name) : kalo::pc::headerText(field, width);
    };
    const QJsonObject info = productInfo(pick("product", header.product_type, 16),
                                         pick("branch", header.firmware_type, 16),
                                         pick("platform", header.platform_type, 16));

    if (QFileInfo(out).isDir())
        out = QDir(out).filePath(kalo::pc::PackageName::companionOf(QFileInfo(path).fileName()));
    FirmwarePackage pkg(path, info);
    if (!pkg.verifyFirmware())
        return fail(cmd, kExitInvalid, path + ": verification failed");
    if (!pkg.generateFirmwarePackage(dev_ids, cam_ids, out))
        return fail(cmd, kExitInvalid, path + ": derivation failed");
    printLine(out);
    return kExitOk;
}

// Translates the options into a PackageBuilder and lets it write the file. Options are checked in
// full before build is called, so a usage error found here leaves OUT untouched.
int runBuild(const QStringList& args)
{
    const QString cmd = "build";
    FwToolArgs parsed;
    int code = kExitOk;
    if (!parseArgs(cmd, args,
                   {"product", "branch", "platform", "version", "status", "fallback-version",
                    "device-type", "camera-module", "camera-name", "camera-version", "camera-force",
                    "unite-version", "module"},
                   parsed, 1, code))
        return code;
    for (const char* required : {"product", "branch", "platform", "version"}) {
        if (!parsed.has(required))
            return fail(cmd, kExitUsage, QString("--%1 is required").arg(required));
    }

    PackageBuilder builder;
    builder.product = parsed.value("product");
    builder.branch = parsed.value("branch");
    builder.platform = parsed.value("platform");
    builder.device_type = parsed.value("device-type");
    // An absent option counts as success and leaves the target at the value it already has, so
    // only text that was given and does not parse makes this false.
    const auto version = [&](const char* name, uint32_t& out) {
        return !parsed.has(name) || parseVersion(parsed.value(name), out);
    };
    if (!version("version", builder.version)
        || !version("fallback-version", builder.fallback_version))
        return fail(cmd, kExitUsage, "versions are a.b.c.d with parts 0..255");
    // The status ends up in the generated file name and nowhere in the builder. It is still
    // checked when OUT names a file and the status goes unused.
    const QString status = parsed.has("status") ? parsed.value("status") : QString("release");
    if (status != "release" && status != "test" && status != "debug")
        return fail(cmd, kExitUsage, "--status is release, test or debug");

    // Each field of a module option: its parser, or null for text.
    const auto fields = [&](const QString& option, const QString& text,
                            const QMap<QString, bool (*)(const QString&, uint32_t&)>& known,
                            QMap<QString, QString>& out) -> bool {
        // On any failure the error is printed and code, captured by reference, is set, so the
        // loops below simply return code.
        if (!parseFields(text, out)) {
            code = fail(cmd, kExitUsage, QString("--%1 expects key=value,...").arg(option));
            return false;
        }
        // QMap iterates in key order, not in the order typed. With two unknown fields,
        // zoom=1,angle=2, the message names angle.
        for (auto it = out.cbegin(); it != out.cend(); ++it) {
            if (!known.contains(it.key())) {
                code = fail(cmd, kExitUsage,
                            QString("--%1: unknown field %2").arg(option, it.key()));
                return false;
            }
            // The parser runs only to test the text and its result is dropped; num reads the value
            // again later. A null parser accepts any text.
            uint32_t ignored = 0;
            const auto parser = known.value(it.key());
            if (parser && !parser(it.value(), ignored)) {
                code = fail(cmd, kExitUsage,
                            QString("--%1: bad value for %2").arg(option, it.key()));
                return false;
            }
        }
        return true;
    };
    // The values were checked by their own parsers above; parseVersion reads both forms.
    const auto num = [](const QMap<QString, QString>& f, const char* key) {
        // A field that was not given yields 0, so optional addresses, sizes, versions and flags
        // default to 0.
        uint32_t v = 0;
        if (f.contains(key))
            parseVersion(f.value(key), v);
        return v;
    };

    // Collects every --camera-module packet into one module with device id 1. It joins the builder
    // only after the loop, once its packets are complete.
    PackageBuilder::Module camera;
    camera.device_id = 1;
    camera.name = parsed.has("camera-name") ? parsed.value("camera-name") : QString("camera");
    // Absent options pass, so the error appears only for a value that was given and does not
    // parse.
    if (!version("camera-version", camera.version)
        || !version("unite-version", camera.unite_version)
        || (parsed.has("camera-force")
            && !parseNumber(parsed.value("camera-force"), camera.force_flag)))
        return fail(cmd, kExitUsage, "bad --camera-version, --unite-version or --camera-force");
    // One round per occurrence of the option, with a fresh field map each time so that nothing
    // carries over from one packet to the next.
    for (const QString& entry : parsed.values("camera-module")) {
        QMap<QString, QString> f;
        if (!fields("camera-module", entry,
                    {{"id", parseNumber},
                     {"file", nullptr},
                     {"name", nullptr},
                     {"version", parseVersion},
                     {"flash-start", parseNumber},
                     {"flash-size", parseNumber},
                     {"ram-start", parseNumber},
                     {"ram-size", parseNumber},
                     {"flag", parseNumber}},
                    f))
            return code;
        // Runs after fields, so a misspelt key is reported as unknown before the missing id or
        // file is.
        if (!f.contains("id") || !f.contains("file"))
            return fail(cmd, kExitUsage, "--camera-module needs id= and file=");
        PackageBuilder::CameraModule c;
        c.packet_id = num(f, "id");
        c.file = f.value("file");
        // Without name= the packet takes the file's name with its directories removed:
        // file=/fw/app.bin gives app.bin.
        c.name = f.contains("name") ? f.value("name") : QFileInfo(c.file).fileName();
        c.version = num(f, "version");
        c.flash_start = num(f, "flash-start");
        c.flash_size = num(f, "flash-size");
        c.ram_start = num(f, "ram-start");
        c.ram_size = num(f, "ram-size");
        c.control_flag = num(f, "flag");
        camera.camera_modules.append(c);
    }
    // Appended before the --module entries so that the camera module comes first in the package.
    // Without any --camera-module there is no camera module, and the other camera options have no
    // effect.
    if (!camera.camera_modules.isEmpty())
        builder.modules.append(camera);
    for (const QString& entry : parsed.values("module")) {
        QMap<QString, QString> f;
        if (!fields("module", entry,
                    {{"dev", parseNumber},
                     {"file", nullptr},
                     {"name", nullptr},
                     {"version", parseVersion},
                     {"force", parseNumber}},
                    f))
            return code;
        if (!f.contains("dev") || !f.contains("file"))
            return fail(cmd, kExitUsage, "--module needs dev= and file=");
        PackageBuilder::Module m;
        m.device_id = num(f, "dev");
        // Device id 1 is already taken once camera packets were given. Without them, dev=1 is
        // accepted and the file is used as a ready-made camera module.
        if (m.device_id == 1 && !camera.camera_modules.isEmpty())
            return fail(cmd, kExitUsage, "--module dev=1 conflicts with --camera-module");
        m.file = f.value("file");
        m.name = f.contains("name") ? f.value("name") : QFileInfo(m.file).fileName();
        m.version = num(f, "version");
        m.force_flag = num(f, "force");
        // Appending keeps the modules in command-line order.
        builder.modules.append(m);
    }

    QString out = parsed.positional().front();
    // The name is built from the same product, branch, platform and version that go into the
    // package, plus the status.
    if (QFileInfo(out).isDir())
        out = out + "/"
              + PackageBuilder::packageFileName(builder.product, builder.branch, builder.platform,
                                                builder.version, status);
    QString error;
    if (!builder.build(out, &error)) {
        // build reports only a text, so the exit code is chosen by its wording: a value too long
        // for its field is the caller's mistake, anything else counts as an I/O error. The phrase
        // has to stay in step with the messages of PackageBuilder.
        const bool usage = error.contains("longer than");
        return fail(cmd, usage ? kExitUsage : kExitIo, error);
    }
    printLine(out);
    return kExitOk;
}

// The text opens directly after the raw string's parenthesis, so no blank line is printed first.
// Its exit status table repeats FwToolExit and its defaults repeat those in runDerive and
// runBuild; a change in one place needs the other.
QString usageText()
{
    return QStringLiteral(R"(Usage: pravix-fwtool COMMAND [ARGUMENTS]

Inspect, check, derive and assemble camera upgrade packages.

Commands:
  info FILE
      Print the package header, every module header and, for the camera module
      (device id 1), the camera package header and its module headers. Reads only
      the headers; checks nothing else.

  verify FILE --product P --branch B --platform X
      Verify FILE as the application does before it offers it to a camera: file
      name prefix P_B_X, version in the name, header CRC, header fields, package
      MD5, module CRCs and the camera package with its module MD5s. The reasons
      for a failure go to stderr. Prints "FILE: OK" on success.

  derive FILE OUT [--devices 1] [--camera-modules 0,7]
                  [--product P --branch B --platform X]
      Verify FILE, then write the per-device package to OUT (when OUT is a
      directory: OUT/Ugsys_<name of FILE>). --devices lists the device ids to
      keep, in order (default 1); --camera-modules lists the camera packet ids to
      keep in the camera module (default 0,7; packet 0 is always kept; an empty
      list copies the camera module unchanged). Without --product, --branch and
      --platform the package is checked against the values in its own header.
      Prints the path written.

  build OUT --product P --branch B --platform X --version A.B.C.D [options]
      Assemble an upgrade package with every size, offset, CRC-32 and MD5 filled
      in. When OUT is a directory the file is named by the store's rule,
      P_B_X_A.B.C.D_STATUS.bin. Prints the path written.
      --status release|test|debug   status part of the file name (default release)
      --fallback-version V          fallback version in the header (default 0.0.0.0)
      --device-type TEXT            device type text of the header
      --camera-module id=N,file=PATH[,name=TEXT][,version=V][,flash-start=N]
                      [,flash-size=N][,ram-start=N][,ram-size=N][,flag=N]
                                    one camera packet; repeat for more. The
                                    packets form the camera package, which is
                                    the first module (device id 1).
      --camera-name TEXT            name of the camera module (default camera)
      --camera-version V            version of the camera module
      --camera-force N              force flag of the camera module
      --unite-version V             unite version of the camera package
      --module dev=N,file=PATH[,name=TEXT][,version=V][,force=N]
                                    a module taken as it is, after the camera
                                    module; repeat for more, kept in order.
      Numbers are decimal or 0x hexadecimal; versions are a.b.c.d or a number.
      Paths inside --camera-module and --module must not contain commas.

Common options:
  --verbose    also print the header dumps and progress lines of verify and derive
  --help       print this text

Exit status:
  0  success
  1  the package failed verification or derivation, or its headers point
     outside the file (info)
  2  bad command line
  3  a file could not be opened, read or written
)");
}
