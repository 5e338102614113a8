# Imported targets for the Debian packages scripts/install-deps installs:
#   deps::ffmpeg  deps::portaudio  deps::tinyxml  deps::glew  deps::glib  deps::wx  deps::wxgl
# A target whose CLIPORA_PORTABLE_LINK property is on links FFmpeg, wxWidgets, PortAudio, TinyXML,
# GLEW and GLU statically instead (cmake/Portable.cmake); everything is compiled the same way.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/Portable.cmake)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswscale)
clipora_dep(ffmpeg PkgConfig::FFMPEG)

pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
clipora_dep(portaudio PkgConfig::PORTAUDIO)

# GLib's main loop is the toolkit's: signals are delivered through it (a pipe watched by g_unix_fd_add).
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
add_library(deps::glib ALIAS PkgConfig::GLIB)

pkg_check_modules(GLEW REQUIRED IMPORTED_TARGET glew)
clipora_dep(glew PkgConfig::GLEW)

find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
find_library(TINYXML_LIBRARY tinyxml REQUIRED)
add_library(deps_tinyxml_shared INTERFACE)
target_include_directories(deps_tinyxml_shared INTERFACE ${TINYXML_INCLUDE_DIR})
target_link_libraries(deps_tinyxml_shared INTERFACE ${TINYXML_LIBRARY})
clipora_dep(tinyxml deps_tinyxml_shared)

find_package(wxWidgets 3.2 REQUIRED COMPONENTS gl core base)
add_library(deps_wx_shared INTERFACE)
target_include_directories(deps_wx_shared SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(deps_wx_shared INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(deps_wx_shared INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(deps_wx_shared INTERFACE ${wxWidgets_LIBRARIES})
clipora_dep(wx deps_wx_shared)
# wxGLCanvas and wxGLContext: the gl component found above is among deps::wx's libraries.
add_library(deps::wxgl ALIAS deps_wx)

clipora_portable_deps()
