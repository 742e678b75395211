# What an installation of Larkboard holds, and its Debian package.
#
# Only the program and the files a desktop needs to present it are installed; the static
# libraries, the tests and their helpers never are.
#
#   cmake --install <build> --prefix /usr --strip      (or DESTDIR=... for a staging tree)
#   cpack --config <build>/CPackConfig.cmake           -> larkboard_<version>_amd64.deb

include(GNUInstallDirs)

# AppStream wants a reverse-DNS component id; the desktop entry keeps the short name the program
# gives itself (desktop file name and window class "larkboard"), and the metainfo points to it.
set(LARKBOARD_APPSTREAM_ID "io.github.larkboard.Larkboard")

# The program links only system libraries, so it needs no run path; the relocatable one Qt's
# project setup asks for ($ORIGIN/../lib) would also have no room to be written into the binary.
set_target_properties(larkboard PROPERTIES INSTALL_RPATH "")
install(TARGETS larkboard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The Firestore client (with gRPC), which the program opens at run time from this place relative
# to its own (src/platform/firebase): a private module, not a library for others to link.
set_target_properties(larkboard_firestore_module PROPERTIES INSTALL_RPATH "")
install(TARGETS larkboard_firestore_module LIBRARY DESTINATION ${LARKBOARD_FIRESTORE_MODULE_DIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/larkboard.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/assets/larkboard.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN ITEMS 48 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/larkboard-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME larkboard.png)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${LARKBOARD_APPSTREAM_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/larkboard.conf.sample
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(LARKBOARD_PACKAGE_MAINTAINER "Larkboard developers <maintainers@larkboard.test>"
    CACHE STRING "Maintainer field of the Debian package: \"Name <address>\"")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME larkboard)
set(CPACK_PACKAGE_VENDOR "Larkboard developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live sales dashboard for the Lark products")
# Lines of the long description are kept short, as apt shows them unwrapped.
set(CPACK_PACKAGE_DESCRIPTION "A desktop dashboard that follows how the products Lark and LarkS are\n\
selling. After a Firebase sign-in it shows, in a narrow strip at the right edge\n\
of the screen, each product's sales total, its trend against yesterday and this\n\
week's target, live from Cloud Firestore. A click on a product opens its sales\n\
history as a bar chart.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LARKBOARD_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The linked libraries come from dpkg-shlibdeps. The QML modules are loaded by the engine at run
# time, so no linker can see them: these are the packages holding the modules the views import,
# with the modules those import in turn (QtQml's Models and WorkerScript, the controls' Templates,
# and QtQuick.Window, which Material's ApplicationWindow imports in its own QML file).
# The xcb platform plugin and the image formats ship in libqt6gui6, which shlibdeps already adds.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, \
qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-shapes, \
qml6-module-qtquick-dialogs, qml6-module-qt-labs-folderlistmodel")

# In a Wayland session the program runs through XWayland, where it can place its windows; Qt's
# native Wayland plugin is needed only by those who ask for it (LARKBOARD_PLATFORM=wayland).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")

include(CPack)
