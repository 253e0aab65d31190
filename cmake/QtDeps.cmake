# Qt, Qwt and the Qt-side libraries of plotkit and tracebench. The moc, rcc
# and uic steps are switched on in those two folders only: hwlink has no Qt.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Xml XmlPatterns
             Qml Quick QuickWidgets OpenGL Svg PrintSupport Concurrent Test)
find_package(KF5ItemModels 5.100 REQUIRED)
find_package(QuaZip-Qt5 1.4 REQUIRED)

# Qwt ships no CMake package.
find_path(QWT_INCLUDE_DIR NAMES qwt_plot.h PATH_SUFFIXES qwt qwt-qt5 REQUIRED)
find_library(QWT_LIBRARY NAMES qwt-qt5 qwt REQUIRED)
if(NOT TARGET Qwt::Qwt)
  add_library(Qwt::Qwt UNKNOWN IMPORTED)
  set_target_properties(Qwt::Qwt PROPERTIES
    IMPORTED_LOCATION ${QWT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${QWT_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "Qt5::Widgets;Qt5::Svg;Qt5::OpenGL;Qt5::PrintSupport;Qt5::Concurrent")
endif()
