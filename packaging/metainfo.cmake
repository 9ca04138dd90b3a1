# Writes the AppStream metainfo from its template:
#   cmake -DTEMPLATE=... -DOUTPUT=... -DVERSION=... [-DSCREENSHOTS_URL=...] -P metainfo.cmake
# Software centres fetch screenshots from the web, so they are listed only
# when SCREENSHOTS_URL names the place where docs/screenshot-*.png are
# published; the captions are the README's. The main window is shown in
# English, and in Japanese to Japanese users.
foreach(var TEMPLATE OUTPUT VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "metainfo.cmake: ${var} is not set")
  endif()
endforeach()

set(MINIPIC_METAINFO_SCREENSHOTS "")
if(SCREENSHOTS_URL)
  set(base "${SCREENSHOTS_URL}")
  if(NOT base MATCHES "/$")
    string(APPEND base "/")
  endif()
  string(CONCAT MINIPIC_METAINFO_SCREENSHOTS
    "  <screenshots>\n"
    "    <screenshot type=\"default\">\n"
    "      <caption>The main window after a portrait photo was processed, with the new thumbnail in the preview and its size below it</caption>\n"
    "      <image>${base}screenshot-main-en.png</image>\n"
    "      <image xml:lang=\"ja\">${base}screenshot-main.png</image>\n"
    "    </screenshot>\n"
    "    <screenshot>\n"
    "      <caption>The About window</caption>\n"
    "      <image>${base}screenshot-about.png</image>\n"
    "    </screenshot>\n"
    "  </screenshots>")
endif()
set(PROJECT_VERSION "${VERSION}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
