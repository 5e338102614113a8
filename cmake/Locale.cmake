# The "locale" archive linked into the player: message catalogs (<lang>/clipora.mo) built from
# resources/po/<lang>.po, the toolkit's own catalogs (<lang>/wxstd-3.2.mo), plus whatever extra
# files are given (the lens libraries).
#
#   clipora_locale_archive(OUTPUT <zip> PO_DIR <dir> SOURCE_DIRS <dirs...>
#                          [EXTRA_FILES <files...> EXTRA_NAMES <their file names...>])
#
# Pipeline: xgettext (keywords _ and wxPLURAL) -> clipora.pot -> msgmerge of each <lang>.po
# -> msgfmt --check -> ZIP. The merged catalogs stay in the build tree; the target
# clipora-update-po writes the merge back into resources/po for translators.
#
# The toolkit's catalog of a language is Debian's (package wx3.2-i18n, under
# CLIPORA_TOOLKIT_LOCALE_DIR) with <PO_DIR>/wxstd/<lang>.po filling in what it lacks of the
# texts the program shows (<PO_DIR>/wxstd/toolkit-texts.pot); a language Debian has none for
# takes that file alone. Packed under the versioned name the
# toolkit looks for first, it is found before any catalog of the system's.
find_program(XGETTEXT_EXECUTABLE xgettext REQUIRED)
find_program(MSGMERGE_EXECUTABLE msgmerge REQUIRED)
find_program(MSGFMT_EXECUTABLE msgfmt REQUIRED)
find_program(MSGUNFMT_EXECUTABLE msgunfmt REQUIRED)
find_program(MSGCAT_EXECUTABLE msgcat REQUIRED)
set(CLIPORA_TOOLKIT_LOCALE_DIR /usr/share/locale CACHE PATH "Where the toolkit's catalogs (wx3.2-i18n) are")
set(CLIPORA_TOOLKIT_CATALOG wxstd-3.2)
if(NOT EXISTS ${CLIPORA_TOOLKIT_LOCALE_DIR}/de/LC_MESSAGES/${CLIPORA_TOOLKIT_CATALOG}.mo)
  message(FATAL_ERROR "The toolkit's catalogs are missing from ${CLIPORA_TOOLKIT_LOCALE_DIR}: "
                      "install wx3.2-i18n (scripts/install-deps)")
endif()

function(clipora_locale_archive)
  cmake_parse_arguments(L "" "OUTPUT;PO_DIR" "SOURCE_DIRS;EXTRA_FILES;EXTRA_NAMES;EXTRA_DEPENDS" ${ARGN})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/locale-build)
  set(stage ${work}/stage)
  set(pot ${work}/clipora.pot)

  set(sources)
  foreach(dir ${L_SOURCE_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  list(SORT sources)
  set(relative)
  foreach(src ${sources})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    list(APPEND relative ${rel})
  endforeach()
  set(listfile ${work}/sources.txt)
  string(REPLACE ";" "\n" lines "${relative}")
  file(WRITE ${listfile}.in "${lines}\n")
  configure_file(${listfile}.in ${listfile} COPYONLY)

  add_custom_command(OUTPUT ${pot}
    COMMAND ${XGETTEXT_EXECUTABLE} --language=C++ --from-code=UTF-8 --sort-by-file
            --keyword=_ --keyword=wxPLURAL:1,2 --keyword=wxTRANSLATE
            --package-name=clipora --add-comments=TRANSLATORS:
            --files-from=${listfile} --output=${pot}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    DEPENDS ${sources} ${listfile}
    COMMENT "Extracting translatable texts"
    VERBATIM)

  file(GLOB pos CONFIGURE_DEPENDS ${L_PO_DIR}/*.po)
  set(mos)
  set(updates)
  foreach(po ${pos})
    get_filename_component(lang ${po} NAME_WE)
    set(merged ${work}/${lang}.po)
    set(mo ${stage}/${lang}/clipora.mo)
    add_custom_command(OUTPUT ${mo}
      COMMAND ${MSGMERGE_EXECUTABLE} --quiet --no-wrap --output-file=${merged} ${po} ${pot}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/${lang}
      COMMAND ${MSGFMT_EXECUTABLE} --check --output-file=${mo} ${merged}
      DEPENDS ${po} ${pot}
      COMMENT "Compiling the ${lang} catalog"
      VERBATIM)
    list(APPEND mos ${mo})
    list(APPEND updates COMMAND ${MSGMERGE_EXECUTABLE} --quiet --no-wrap --update --backup=none ${po} ${pot})

    set(toolkit_inputs)
    set(toolkit_depends)
    set(toolkit_commands)
    # Ours first: it holds only what Debian's lacks, and its header names the plural forms
    # (some of Debian's do not).
    set(supplement ${L_PO_DIR}/wxstd/${lang}.po)
    if(EXISTS ${supplement})
      list(APPEND toolkit_inputs ${supplement})
      list(APPEND toolkit_depends ${supplement})
    endif()
    set(debian ${CLIPORA_TOOLKIT_LOCALE_DIR}/${lang}/LC_MESSAGES/${CLIPORA_TOOLKIT_CATALOG}.mo)
    if(EXISTS ${debian})
      list(APPEND toolkit_commands COMMAND ${MSGUNFMT_EXECUTABLE} --no-wrap --output-file=${work}/wxstd-${lang}-debian.po ${debian})
      list(APPEND toolkit_inputs ${work}/wxstd-${lang}-debian.po)
      list(APPEND toolkit_depends ${debian})
    endif()
    if(toolkit_inputs)
      set(toolkit_mo ${stage}/${lang}/${CLIPORA_TOOLKIT_CATALOG}.mo)
      add_custom_command(OUTPUT ${toolkit_mo}
        ${toolkit_commands}
        COMMAND ${MSGCAT_EXECUTABLE} --use-first --no-wrap --output-file=${work}/wxstd-${lang}.po ${toolkit_inputs}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/${lang}
        COMMAND ${MSGFMT_EXECUTABLE} --output-file=${toolkit_mo} ${work}/wxstd-${lang}.po
        DEPENDS ${toolkit_depends}
        COMMENT "Compiling the toolkit's ${lang} catalog"
        VERBATIM)
      list(APPEND mos ${toolkit_mo})
    endif()
  endforeach()
  if(updates)
    add_custom_target(clipora-update-po ${updates} DEPENDS ${pot} VERBATIM)
  endif()

  set(copies)
  set(names)
  foreach(po ${pos})
    get_filename_component(lang ${po} NAME_WE)
    list(APPEND names ${lang})
  endforeach()
  foreach(extra ${L_EXTRA_FILES})
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${extra} ${stage}/)
  endforeach()
  list(APPEND names ${L_EXTRA_NAMES})

  add_custom_command(OUTPUT ${L_OUTPUT}
    ${copies}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${L_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${L_OUTPUT} --format=zip ${names}
    WORKING_DIRECTORY ${stage}
    DEPENDS ${mos} ${L_EXTRA_FILES} ${L_EXTRA_DEPENDS}
    COMMENT "Packing the locale archive"
    VERBATIM)
endfunction()
