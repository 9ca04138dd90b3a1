# The window's translations. The .ts files are kept in the repository
# (`cmake --build BUILD --target minipic_lupdate` brings them up to date with
# the sources); their .qm files are built with Qt's lrelease and embedded as
# resources, under :/i18n/. Qt's own Japanese translation is embedded too
# where the system has none to offer (Windows); elsewhere it is loaded from
# Qt's translations folder.
set(MINIPIC_TS_FILES ${MINIPIC_RESOURCES}/translations/update-minipic_en.ts)

find_package(Qt6 QUIET COMPONENTS LinguistTools)
if(TARGET Qt6::lrelease AND TARGET Qt6::lupdate)
  set(MINIPIC_LRELEASE $<TARGET_FILE:Qt6::lrelease>)
  set(MINIPIC_LUPDATE $<TARGET_FILE:Qt6::lupdate>)
else()
  # A cross build takes the build machine's tools.
  find_program(MINIPIC_LRELEASE_PROGRAM NAMES lrelease-qt6 lrelease HINTS /usr/lib/qt6/bin REQUIRED)
  find_program(MINIPIC_LUPDATE_PROGRAM NAMES lupdate-qt6 lupdate HINTS /usr/lib/qt6/bin)
  set(MINIPIC_LRELEASE ${MINIPIC_LRELEASE_PROGRAM})
  set(MINIPIC_LUPDATE ${MINIPIC_LUPDATE_PROGRAM})
endif()

if(WIN32)
  set(MINIPIC_EMBED_QT_TRANSLATIONS_DEFAULT ON)
else()
  set(MINIPIC_EMBED_QT_TRANSLATIONS_DEFAULT OFF)
endif()
option(MINIPIC_EMBED_QT_TRANSLATIONS "Build Qt's own Japanese translation (qtbase_ja.qm) into the program"
  ${MINIPIC_EMBED_QT_TRANSLATIONS_DEFAULT})
set(MINIPIC_QT_TRANSLATIONS_DIR /usr/share/qt6/translations CACHE PATH
  "Folder holding Qt's qtbase_ja.qm, for MINIPIC_EMBED_QT_TRANSLATIONS (Debian: qt6-translations-l10n)")

set(minipic_qrc_entries)
set(minipic_qm_files)
foreach(ts ${MINIPIC_TS_FILES})
  get_filename_component(name ${ts} NAME_WE)
  set(qm ${CMAKE_CURRENT_BINARY_DIR}/${name}.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND ${MINIPIC_LRELEASE} -silent -nounfinished ${ts} -qm ${qm}
    DEPENDS ${ts}
    VERBATIM)
  list(APPEND minipic_qm_files ${qm})
  string(APPEND minipic_qrc_entries "    <file alias=\"${name}.qm\">${qm}</file>\n")
endforeach()
if(MINIPIC_EMBED_QT_TRANSLATIONS)
  set(qt_qm ${MINIPIC_QT_TRANSLATIONS_DIR}/qtbase_ja.qm)
  if(NOT EXISTS ${qt_qm})
    message(FATAL_ERROR "${qt_qm} not found: install Debian's qt6-translations-l10n or set MINIPIC_QT_TRANSLATIONS_DIR")
  endif()
  string(APPEND minipic_qrc_entries "    <file alias=\"qtbase_ja.qm\">${qt_qm}</file>\n")
endif()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/minipic_translations.qrc
  CONTENT "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/i18n\">\n${minipic_qrc_entries}  </qresource>\n</RCC>\n")
qt_add_resources(MINIPIC_TRANSLATION_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/minipic_translations.qrc)

# Brings the .ts files up to date: new texts come in unfinished, vanished ones
# go. No line numbers are kept, so that moving code changes nothing there.
set(MINIPIC_LUPDATE_ARGUMENTS
  ${CMAKE_CURRENT_SOURCE_DIR} ${MINIPIC_RESOURCES}/Unit1.ui ${MINIPIC_RESOURCES}/AboutFormUnit.ui ${MINIPIC_RESOURCES}/FolderForm.ui
  -extensions cpp,h,ui -locations none -no-obsolete -source-language ja -target-language en)
if(MINIPIC_LUPDATE)
  add_custom_target(minipic_lupdate
    COMMAND ${MINIPIC_LUPDATE} -silent ${MINIPIC_LUPDATE_ARGUMENTS} -ts ${MINIPIC_TS_FILES}
    VERBATIM)
  # For the test that the .ts files are current: lupdate run on a copy of
  # each must change nothing.
  set(test_steps)
  foreach(ts ${MINIPIC_TS_FILES})
    get_filename_component(name ${ts} NAME)
    # Steps joined with "&&": a ";" would split the script into a CMake list.
    string(APPEND test_steps "cp '${ts}' \"$dir/${name}\" && \"$0\" -silent \"$@\" -ts \"$dir/${name}\" && "
      "diff -u '${ts}' \"$dir/${name}\" && ")
  endforeach()
  set(MINIPIC_LUPDATE_TEST_COMMAND
    sh -c "dir=$1 && shift && ${test_steps}echo 'translations current'" ${MINIPIC_LUPDATE}
    ${CMAKE_CURRENT_BINARY_DIR}/lupdate-check ${MINIPIC_LUPDATE_ARGUMENTS}
    CACHE INTERNAL "")
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/lupdate-check)
endif()
