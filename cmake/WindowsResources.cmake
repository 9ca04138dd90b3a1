# minipic_windows_resources(TARGET DESCRIPTION): the icon, the version shown
# in the file's properties and the manifest resources/<TARGET>.manifest,
# compiled into the Windows program TARGET.
function(minipic_windows_resources target description)
  set(MINIPIC_RESOURCES ${CMAKE_SOURCE_DIR}/resources)
  set(MINIPIC_RC_NAME ${target})
  set(MINIPIC_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${MINIPIC_RESOURCES}/windows.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES
    OBJECT_DEPENDS "${MINIPIC_RESOURCES}/${target}.manifest;${MINIPIC_RESOURCES}/MainIcon.ico")
endfunction()
