# The Debian package (cpack -G DEB in a release build): zanthopia_<version>_<arch>.deb, installing
# under /usr what `cmake --install` installs. Runtime dependencies are computed by dpkg-shlibdeps
# from the programs; the GL driver is loaded at run time, so it is named here.
set(CPACK_PACKAGE_NAME zanthopia)
set(CPACK_PACKAGE_VENDOR "the zanthopia authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual show timed by its own music")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A show of generated textures, isosurface sculptures, a morphing blob, zoom-feedback\n"
    "composites and scrolling texts, timed by a FastTracker 2 module played by its own replayer,\n"
    "all generated at start-up inside one program. With it come zanthopia-capture (the show\n"
    "rendered offline to PNG frames, WAV and video), xmrender and xmplay (any module rendered\n"
    "or played with the show's replayer), texview, shaderasm, zanthopia-compose and\n"
    "zanthopia-gldemo.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(ZANTHOPIA_PACKAGE_MAINTAINER "the zanthopia authors <zanthopia@example.org>"
    CACHE STRING "the Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZANTHOPIA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
include(CPack)
