# Imported targets for the Debian packages scripts/install-deps installs:
#   deps::ffmpeg  deps::portaudio  deps::tinyxml  deps::glew  deps::glib  deps::wx  deps::wxgl
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswscale)
add_library(deps::ffmpeg ALIAS PkgConfig::FFMPEG)

pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
add_library(deps::portaudio ALIAS PkgConfig::PORTAUDIO)

# GLib's main loop is the toolkit's: signals are delivered through it (a pipe watched by g_unix_fd_add).
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
add_library(deps::glib ALIAS PkgConfig::GLIB)

pkg_check_modules(GLEW REQUIRED IMPORTED_TARGET glew)
add_library(deps::glew ALIAS PkgConfig::GLEW)

find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
find_library(TINYXML_LIBRARY tinyxml REQUIRED)
add_library(deps_tinyxml INTERFACE)
target_include_directories(deps_tinyxml INTERFACE ${TINYXML_INCLUDE_DIR})
target_link_libraries(deps_tinyxml INTERFACE ${TINYXML_LIBRARY})
add_library(deps::tinyxml ALIAS deps_tinyxml)

find_package(wxWidgets 3.2 REQUIRED COMPONENTS gl core base)
add_library(deps_wx INTERFACE)
target_include_directories(deps_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(deps_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(deps_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(deps_wx INTERFACE ${wxWidgets_LIBRARIES})
add_library(deps::wx ALIAS deps_wx)
# wxGLCanvas and wxGLContext: the gl component found above is among deps::wx's libraries.
add_library(deps::wxgl ALIAS deps_wx)
