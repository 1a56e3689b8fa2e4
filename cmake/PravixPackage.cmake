# The Debian package (`cpack -G DEB` in a build directory, or scripts/package): the install
# rules of the default component under /usr. The demo, its cloud and the screenshot tool are
# in the component "demo" and stay out of it. Dependencies come from the libraries the
# executables link (dpkg-shlibdeps), never from a list kept by hand.

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME pravix-kivucam)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR PRAVIX)
set(CPACK_PACKAGE_CONTACT "PRAVIX KivuCam developers <kivucam@pravix.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "control a PRAVIX KivuCam USB camera and keep its firmware current")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# With DESTDIR the install rules see the real prefix, /usr, as an installation would.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
# One package of the listed components only.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pravix.example/kivucam")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The extended description below the summary; CPack indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The desktop application for the PRAVIX KivuCam USB pan-tilt-zoom camera
with on-board AI tracking. It steers the gimbal (direction pad, arrow keys,
gamepad, presets), the zoom, AI tracking, gesture control and anti-flicker,
and keeps the camera's firmware current: it finds a newer package, downloads
and verifies it, and serves it to the camera while showing its progress.
It also exports the camera's log and offers a local control API.
.
The package also holds the factory upgrade station, which upgrades many
cameras at once, pravix-fwtool for upgrade packages, pravix-kivucam-ctl
for the control API, and a udev rule that lets the logged-in user open the
camera.")

include(CPack)
