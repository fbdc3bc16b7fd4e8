# The Debian package (cpack -G DEB in a release build): zanthopia_<version>_<arch>.deb, installing
# under /usr what `cmake --install` installs. Runtime dependencies are computed by dpkg-shlibdeps
# from the programs; the GL driver is loaded at run time, so it is named here.
set(CPACK_PACKAGE_NAME zanthopia)
set(CPACK_PACKAGE_VENDOR "the zanthopia authors")
set(CPACK_PACKAGE_VERSION ${ZT_PACKAGE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual show timed by its own music")
# Lines of at most 80 characters, as Debian's tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A show of generated textures, isosurface sculptures, a morphing blob,\n"
    "zoom-feedback composites and scrolling texts, timed by a FastTracker 2 module\n"
    "played by its own replayer, all generated at start-up inside one program.\n"
    "With it come zanthopia-capture (the show rendered offline to PNG frames, WAV\n"
    "and video), xmrender and xmplay (any module rendered or played with the\n"
    "show's replayer), texview, shaderasm, zanthopia-compose and zanthopia-gldemo.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
# The Debian package installs under /usr, the binary tarball (cpack -G TGZ) holds bin/, share/
# under its top folder; the prefix is chosen per generator in cpack-options.cmake, which also
# dates every file at the commit (SOURCE_DATE_EPOCH) so that the same commit gives the same bytes.
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake.in ${CMAKE_BINARY_DIR}/cpack-options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack-options.cmake)
set(CPACK_STRIP_FILES ON)
# zt_maintainer: packaging/CMakeLists.txt
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${zt_maintainer}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL2 and libepoxy load the GL and EGL libraries at run time, so dpkg-shlibdeps cannot see them:
# GLX for a window, EGL for the capture on a machine without a display; Mesa's drivers behind them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, libegl-mesa0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
# The source package is packaging/release.sh (git archive of a commit); CPack's would take in
# whatever lies in the tree, builds included.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git" "/build/" "/build-[^/]*/" "/tests/data/xm/" "/node_modules/")
include(CPack)
