# The player that combine and Save As copy into a bundle is the installed player itself, and a bundle
# must start on a recipient's machine that has only a desktop's base of Debian 11 or newer (glibc
# 2.31, GTK 3.24.24 and what it pulls in, X11 client libraries, D-Bus; GL and ALSA are loaded when
# first needed, and the player runs without them). So with
# CLIPORA_PORTABLE the player (app/clipora) is built apart from everything else, as its own CMake
# build in build/portable/image: compiled and linked against a Debian 11 root with this machine's
# compiler, libstdc++ and libgcc linked in, FFmpeg, wxWidgets and PortAudio built from Debian's
# sources of the installed versions, and Debian 11's static TinyXML, GLEW, GLU, libSM, libICE and
# libjpeg (scripts/build-portable-deps makes the root, the compilers and the libraries). The
# libraries the tests link and the tests themselves use this machine's own packages. Sanitizer and
# fuzz builds skip it: they are never handed to anyone.
#
#   clipora_player(sources...)   the executable clipora (with CLIPORA_PORTABLE, nothing: the
#                                top level calls clipora_portable_player(), which copies it from
#                                the portable build)
#   clipora_image_library(t)     for the libraries the player unpacks and loads (dewarp.so,
#                                d3dx9_43.so): in the portable build, every symbol they need
#                                must come from the libraries they name
option(CLIPORA_PORTABLE "Build the player against a Debian 11 root, linking FFmpeg, wxWidgets and PortAudio in" ON)
# Set by the portable build for itself: this build is that of the player alone, in the root.
option(CLIPORA_IMAGE "Internal: the portable player's own build" OFF)
if(CLIPORA_SANITIZE OR CLIPORA_TSAN OR CLIPORA_FUZZ OR CLIPORA_IMAGE)
  set(CLIPORA_PORTABLE OFF)
endif()
set(CLIPORA_PORTABLE_DIR ${CMAKE_BINARY_DIR}/portable)

# At the top level: a target of the app folder would make app/clipora a name of the target.
function(clipora_portable_player)
  include(ExternalProject)
  set(image ${CLIPORA_PORTABLE_DIR}/image)
  # Runs every build: it only compares versions when nothing changed, and builds again what an
  # upgrade of the installed packages made stale.
  add_custom_target(portable_deps
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-portable-deps ${CLIPORA_PORTABLE_DIR}
    COMMENT "Checking the Debian 11 root and the libraries the player links in"
    USES_TERMINAL VERBATIM)
  ExternalProject_Add(clipora_image
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${image}
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CLIPORA_PORTABLE_DIR}/toolchain/toolchain.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCLIPORA_IMAGE=ON
               -DCLIPORA_BUILD_TESTS=OFF -DCLIPORA_BUILD_BENCH=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${image} --target clipora dewarp d3dx9_43
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    DEPENDS portable_deps
    BUILD_BYPRODUCTS ${image}/app/clipora ${image}/app/clipora.debug
    USES_TERMINAL_CONFIGURE ON USES_TERMINAL_BUILD ON)
  set(out ${CMAKE_BINARY_DIR}/app)
  add_custom_command(OUTPUT ${out}/clipora ${out}/clipora.debug
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${image}/app/clipora ${image}/app/clipora.debug ${out}
    DEPENDS ${image}/app/clipora ${image}/app/clipora.debug clipora_image
    COMMENT "The portable player as app/clipora" VERBATIM)
  add_custom_target(clipora ALL DEPENDS ${out}/clipora ${out}/clipora.debug)
endfunction()

function(clipora_player)
  if(CLIPORA_PORTABLE)
    return()
  endif()
  add_executable(clipora ${ARGN})
  target_link_libraries(clipora PRIVATE clipora_app)
  # The exported codec functions are looked up by name in the executable.
  set_target_properties(clipora PROPERTIES ENABLE_EXPORTS ON)
  if(NOT CLIPORA_IMAGE)
    return()
  endif()
  # Only libraries the program calls are needed; the archives' symbols stay out of its dynamic
  # symbol table, so a library loaded beside it binds to its own: the outside H.264 library brings
  # the system's libavcodec, Mesa's drivers the system's libstdc++.
  target_link_options(clipora PRIVATE -Wl,--as-needed
    -Wl,--exclude-libs,libavcodec.a:libswscale.a:libavutil.a:libportaudio.a:libtinyxml.a:libGLEW.a:libGLU.a:libSM.a:libICE.a:libjpeg.a:libwx_gtk3u_gl-3.2.a:libwx_gtk3u_core-3.2.a:libwx_baseu-3.2.a:libwxregexu-3.2.a:libstdc++.a:libgcc.a:libgcc_eh.a)
  # A bundle copies the whole image: the symbols and debug information go to clipora.debug
  # beside it, where debuggers find them through the link left in the program.
  add_custom_command(TARGET clipora POST_BUILD
    COMMAND objcopy --only-keep-debug $<TARGET_FILE:clipora> $<TARGET_FILE:clipora>.debug
    COMMAND objcopy --strip-all --add-gnu-debuglink=$<TARGET_FILE:clipora>.debug $<TARGET_FILE:clipora>
    VERBATIM)
endfunction()

function(clipora_image_library target)
  if(CLIPORA_IMAGE)
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
endfunction()
