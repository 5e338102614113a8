# Targets for the libraries the program uses:
#   deps::ffmpeg  deps::portaudio  deps::tinyxml  deps::glew  deps::glib  deps::wx  deps::wxgl
# The Debian packages scripts/install-deps installs; in the portable player's own build
# (CLIPORA_IMAGE, cmake/Portable.cmake) the Debian 11 root's libraries and the static FFmpeg,
# wxWidgets and PortAudio built into it.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/Portable.cmake)

# GLib's main loop is the toolkit's: signals are delivered through it (a pipe watched by g_unix_fd_add).
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
add_library(deps::glib ALIAS PkgConfig::GLIB)

find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
# In the root only its archive is left.
find_library(TINYXML_LIBRARY tinyxml REQUIRED)
add_library(deps_tinyxml INTERFACE)
target_include_directories(deps_tinyxml INTERFACE ${TINYXML_INCLUDE_DIR})
target_link_libraries(deps_tinyxml INTERFACE ${TINYXML_LIBRARY})
add_library(deps::tinyxml ALIAS deps_tinyxml)

if(NOT CLIPORA_IMAGE)
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswscale)
  add_library(deps::ffmpeg ALIAS PkgConfig::FFMPEG)

  pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
  add_library(deps::portaudio ALIAS PkgConfig::PORTAUDIO)

  pkg_check_modules(GLEW REQUIRED IMPORTED_TARGET glew)
  add_library(deps::glew ALIAS PkgConfig::GLEW)

  find_package(wxWidgets 3.2 REQUIRED COMPONENTS gl core base)
  add_library(deps_wx INTERFACE)
  target_include_directories(deps_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(deps_wx INTERFACE ${wxWidgets_DEFINITIONS})
  target_compile_options(deps_wx INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(deps_wx INTERFACE ${wxWidgets_LIBRARIES})
else()
  set(local ${CMAKE_SYSROOT}/usr/local)
  add_library(deps_ffmpeg INTERFACE)
  target_include_directories(deps_ffmpeg SYSTEM INTERFACE ${local}/include)
  target_link_libraries(deps_ffmpeg INTERFACE
    ${local}/lib/libavcodec.a ${local}/lib/libswscale.a ${local}/lib/libavutil.a m Threads::Threads)
  add_library(deps::ffmpeg ALIAS deps_ffmpeg)

  add_library(deps_portaudio INTERFACE)
  target_include_directories(deps_portaudio SYSTEM INTERFACE ${local}/include)
  # It loads ALSA when sound starts (PortAudio built with PA_ALSA_DYNAMIC).
  target_link_libraries(deps_portaudio INTERFACE ${local}/lib/libportaudio.a ${CMAKE_DL_LIBS} m Threads::Threads)
  add_library(deps::portaudio ALIAS deps_portaudio)

  add_library(deps_glew INTERFACE)
  target_include_directories(deps_glew SYSTEM INTERFACE ${local}/include)
  # No libGL: its functions come through platform/OpenGLEntries.S, which loads it when OpenGL is
  # first asked for (so here, for GLEW, GLU and the toolkit's canvas too).
  target_link_libraries(deps_glew INTERFACE ${local}/lib/libGLEW.a clipora_platform)
  add_library(deps::glew ALIAS deps_glew)

  # What the static wxWidgets calls, as its wx-config lists it; --as-needed keeps those it uses.
  pkg_check_modules(WX_SYSTEM REQUIRED gtk+-3.0 gthread-2.0 pangoft2 fontconfig freetype2 x11 xtst
    libpng libjpeg zlib expat uuid)
  # Debian 11's archives: the root keeps no shared form of GLU, libSM and libICE (which takes
  # its random numbers from libbsd), nor of libjpeg (pkg-config's -ljpeg finds its archive).
  find_library(GLU_LIBRARY GLU REQUIRED)
  find_library(SM_LIBRARY SM REQUIRED)
  find_library(ICE_LIBRARY ICE REQUIRED)
  add_library(deps_wx INTERFACE)
  target_include_directories(deps_wx SYSTEM INTERFACE
    ${local}/lib/wx/include/gtk3-unicode-static-3.2 ${local}/include/wx-3.2)
  target_compile_definitions(deps_wx INTERFACE __WXGTK__ _FILE_OFFSET_BITS=64)
  target_link_libraries(deps_wx INTERFACE
    ${local}/lib/libwx_gtk3u_gl-3.2.a ${local}/lib/libwx_gtk3u_core-3.2.a ${local}/lib/libwx_baseu-3.2.a
    ${local}/lib/libwxregexu-3.2.a ${SM_LIBRARY} ${ICE_LIBRARY} -l:libbsd.so.0 ${WX_SYSTEM_LINK_LIBRARIES}
    ${GLU_LIBRARY} clipora_platform ${CMAKE_DL_LIBS} Threads::Threads)
endif()
add_library(deps::wx ALIAS deps_wx)
# wxGLCanvas and wxGLContext: the gl component is among deps::wx's libraries.
add_library(deps::wxgl ALIAS deps_wx)
