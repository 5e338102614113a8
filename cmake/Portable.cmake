# The player that combine and Save As copy into a bundle is the installed player itself, and a bundle
# must start on a machine that has only a desktop's base (glibc, libstdc++, GTK 3 and what it pulls
# in, X11 client libraries, GL, ALSA, D-Bus): the player links FFmpeg, wxWidgets and PortAudio built
# from Debian's sources (scripts/build-portable-deps, into the build tree) and Debian's own static
# TinyXML, GLEW, GLU, libSM and libICE. Sanitizer and fuzz builds skip it: they are never handed
# to anyone.
#
#   clipora_dep(name shared-target)   deps::<name>: shared-target, or the static form for a target
#                                     whose CLIPORA_PORTABLE_LINK property is on
#   clipora_portable_deps()           defines the static forms (after every clipora_dep)
#   clipora_portable_executable(t)    links t with the static forms and splits its debug
#                                     information off
option(CLIPORA_PORTABLE "Link the player with FFmpeg, wxWidgets and PortAudio built statically from Debian's sources" ON)
if(CLIPORA_SANITIZE OR CLIPORA_TSAN OR CLIPORA_FUZZ)
  set(CLIPORA_PORTABLE OFF)
endif()
set(CLIPORA_PORTABLE_DIR ${CMAKE_BINARY_DIR}/portable)

function(clipora_dep name shared)
  add_library(deps_${name} INTERFACE)
  target_link_libraries(deps_${name} INTERFACE
    $<IF:$<BOOL:$<TARGET_PROPERTY:CLIPORA_PORTABLE_LINK>>,deps_${name}_static,${shared}>)
  add_library(deps::${name} ALIAS deps_${name})
  add_library(deps_${name}_static INTERFACE)
  # Compiled alike either way: the installed package's headers and definitions.
  foreach(property INCLUDE_DIRECTORIES SYSTEM_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    set_property(TARGET deps_${name}_static PROPERTY INTERFACE_${property}
      $<TARGET_PROPERTY:${shared},INTERFACE_${property}>)
  endforeach()
  if(NOT CLIPORA_PORTABLE)
    target_link_libraries(deps_${name}_static INTERFACE ${shared})
  endif()
endfunction()

# A static archive Debian ships, by full path.
function(clipora_static_archive var name)
  find_library(${var} NAMES lib${name}.a REQUIRED NO_CACHE)
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

function(clipora_portable_deps)
  if(NOT CLIPORA_PORTABLE)
    return()
  endif()
  set(lib ${CLIPORA_PORTABLE_DIR}/prefix/lib)
  set(ffmpeg ${lib}/libavcodec.a ${lib}/libswscale.a ${lib}/libavutil.a)
  set(wx ${lib}/libwx_gtk3u_gl-3.2.a ${lib}/libwx_gtk3u_core-3.2.a ${lib}/libwx_baseu-3.2.a)
  set(portaudio ${lib}/libportaudio.a)
  add_custom_command(OUTPUT ${ffmpeg} ${wx} ${portaudio}
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-portable-deps ${CLIPORA_PORTABLE_DIR}
    # Built already, the script leaves them alone: newer than the script, they are not asked again.
    COMMAND ${CMAKE_COMMAND} -E touch_nocreate ${ffmpeg} ${wx} ${portaudio}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/build-portable-deps
    COMMENT "Building FFmpeg, wxWidgets and PortAudio from Debian's sources (once)"
    USES_TERMINAL VERBATIM)
  add_custom_target(portable_deps DEPENDS ${ffmpeg} ${wx} ${portaudio})

  clipora_static_archive(tinyxml tinyxml)
  clipora_static_archive(glew GLEW)
  clipora_static_archive(glu GLU)
  # Session management: libSM and libICE are not part of a desktop's base.
  clipora_static_archive(sm SM)
  clipora_static_archive(ice ICE)
  target_link_libraries(deps_ffmpeg_static INTERFACE ${ffmpeg} m Threads::Threads)
  target_link_libraries(deps_portaudio_static INTERFACE ${portaudio} asound m Threads::Threads)
  target_link_libraries(deps_tinyxml_static INTERFACE ${tinyxml})
  target_link_libraries(deps_glew_static INTERFACE ${glew} GL)
  # What the static wxWidgets calls, as its wx-config lists it; --as-needed keeps those it uses.
  pkg_check_modules(WX_STATIC_SYSTEM REQUIRED gtk+-3.0 gthread-2.0 pangoft2 fontconfig freetype2 x11
    xtst libpng libjpeg libtiff-4 zlib expat libpcre2-32 uuid)
  target_link_libraries(deps_wx_static INTERFACE ${wx} ${sm} ${ice} ${WX_STATIC_SYSTEM_LINK_LIBRARIES}
    ${glu} GL Threads::Threads)
endfunction()

function(clipora_portable_executable target)
  if(NOT CLIPORA_PORTABLE)
    return()
  endif()
  set_target_properties(${target} PROPERTIES CLIPORA_PORTABLE_LINK ON)
  add_dependencies(${target} portable_deps)
  # Only libraries the program calls are needed; the archives' symbols stay out of its dynamic
  # symbol table, so a library loaded beside it (the outside H.264 library brings the system's
  # libavcodec) binds to its own.
  target_link_options(${target} PRIVATE -Wl,--as-needed
    -Wl,--exclude-libs,libavcodec.a:libswscale.a:libavutil.a:libportaudio.a:libtinyxml.a:libGLEW.a:libGLU.a:libwx_gtk3u_gl-3.2.a:libwx_gtk3u_core-3.2.a:libwx_baseu-3.2.a)
  # A bundle copies the whole image: the symbols and debug information go to <target>.debug
  # beside it, where debuggers find them through the link left in the program.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND objcopy --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND objcopy --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
