# Installs the build in BUILD_DIR into the scratch prefix PREFIX and checks the result:
# every file where the desktop looks for it, the icons at their sizes, the desktop entry
# and the metainfo accepted by desktop-file-validate and appstreamcli, and the installed
# program runs. Run as: cmake -DBUILD_DIR=… -DPREFIX=… -DAPP_ID=… -DVERSION=… -P this file
cmake_minimum_required(VERSION 3.25)

set(failures 0)
macro(fail msg)
  message(SEND_ERROR "${msg}")
  math(EXPR failures "${failures} + 1")
endmacro()

function(run_tool out_var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${out_var}_rc "${rc}" PARENT_SCOPE)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
run_tool(install ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
if(NOT install_rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${install}")
endif()

set(share "${PREFIX}/share")
set(desktop "${share}/applications/${APP_ID}.desktop")
set(metainfo "${share}/metainfo/${APP_ID}.metainfo.xml")
set(hicolor "${share}/icons/hicolor")
foreach(f "${PREFIX}/bin/mossline" "${desktop}" "${metainfo}"
          "${hicolor}/16x16/apps/${APP_ID}.png" "${hicolor}/32x32/apps/${APP_ID}.png"
          "${hicolor}/scalable/apps/${APP_ID}.svg")
  if(NOT EXISTS "${f}")
    fail("not installed: ${f}")
  endif()
endforeach()

# A PNG's width and height are the two big-endian words at bytes 16 to 23.
foreach(size 16 32)
  set(png "${hicolor}/${size}x${size}/apps/${APP_ID}.png")
  if(EXISTS "${png}")
    file(READ "${png}" signature LIMIT 8 HEX)
    file(READ "${png}" dims OFFSET 16 LIMIT 8 HEX)
    math(EXPR want "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" want "${want}")
    string(LENGTH "${want}" len)
    math(EXPR pad "8 - ${len}")
    string(REPEAT "0" ${pad} zeros)
    if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT dims STREQUAL "${zeros}${want}${zeros}${want}")
      fail("${png} is not a ${size}x${size} PNG (signature ${signature}, size ${dims})")
    endif()
  endif()
endforeach()

if(EXISTS "${desktop}")
  run_tool(validate desktop-file-validate "${desktop}")
  if(NOT validate_rc EQUAL 0 OR validate MATCHES "error:|warning:")
    fail("desktop-file-validate ${desktop}:\n${validate}")
  elseif(validate)
    message(STATUS "desktop-file-validate:\n${validate}")
  endif()
  # What the validators do not check: the entry opens a file, names the installed icon,
  # and is found for plain text in both languages.
  file(READ "${desktop}" entry)
  set(entry "\n${entry}\n")
  foreach(want "Exec=mossline %f" "Icon=${APP_ID}" "MimeType=text/plain;"
               "Categories=Utility;TextEditor;" "Name=Mossline" "Name[ja]=こけむしノート")
    string(FIND "${entry}" "\n${want}\n" at)
    if(at EQUAL -1)
      fail("${desktop} has no line \"${want}\"")
    endif()
  endforeach()
  foreach(key "Comment" "Comment\\[ja\\]")
    if(NOT entry MATCHES "\n${key}=[^\n]")
      fail("${desktop} has no ${key}")
    endif()
  endforeach()
endif()

if(EXISTS "${metainfo}")
  run_tool(appstream appstreamcli validate --no-net --explain "${metainfo}")
  if(NOT appstream_rc EQUAL 0)
    fail("appstreamcli validate ${metainfo}:\n${appstream}")
  endif()
  file(READ "${metainfo}" xml)
  foreach(want "<id>${APP_ID}</id>"
               "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>"
               "<binary>mossline</binary>" "<release version=\"${VERSION}\""
               "<url type=\"homepage\">http")
    string(FIND "${xml}" "${want}" at)
    if(at EQUAL -1)
      fail("${metainfo} lacks ${want}")
    endif()
  endforeach()
endif()

# The installed program itself starts (and says which version it is).
if(EXISTS "${PREFIX}/bin/mossline")
  set(ENV{QT_QPA_PLATFORM} offscreen)
  run_tool(version "${PREFIX}/bin/mossline" --version)
  if(NOT version_rc EQUAL 0 OR NOT version MATCHES "Mossline ${VERSION}")
    fail("${PREFIX}/bin/mossline --version gave ${version_rc}:\n${version}")
  endif()
endif()

# Every encoding the program reads is named where the desktop describes it: in the
# desktop entry's comments and in the metainfo's description, in both languages. The
# names are those the installed program's --help gives (cp932 is code page 932; UTF-16
# is named once for both byte orders), found in any case and with or without their
# hyphens and underscores (shift_jis-2004 as Shift_JIS-2004, euc-jp-ms as eucJP-ms).
# --help may break its Japanese between any two characters.
if(EXISTS "${PREFIX}/bin/mossline" AND EXISTS "${desktop}" AND EXISTS "${metainfo}")
  run_tool(help "${PREFIX}/bin/mossline" --help)
  string(REGEX REPLACE "[ \n]+" " " help "${help}")
  if(NOT help_rc EQUAL 0 OR NOT help MATCHES "名前は ([^ ]+(, [^ ]+)*) ?の ?ど ?れ ?か")
    fail("${PREFIX}/bin/mossline --help gave ${help_rc} and no encodings:\n${help}")
  else()
    string(REPLACE ", " ";" encodings "${CMAKE_MATCH_1}")
    string(REGEX MATCH "\nComment=[^\n]*" comment "${entry}")
    string(REGEX MATCH "\nComment\\[ja\\]=[^\n]*" comment_ja "${entry}")
    string(REGEX MATCHALL "<p>[^<]*</p>" paragraphs "${xml}")
    string(REGEX MATCHALL "<p xml:lang=\"ja\">[^<]*</p>" paragraphs_ja "${xml}")
    foreach(name IN LISTS encodings)
      string(TOUPPER "${name}" word)
      string(REGEX REPLACE "^CP" "" word "${word}")
      string(REGEX REPLACE "^(UTF-16)(LE|BE)$" "\\1" word "${word}")
      string(REGEX REPLACE "[-_]" "" word "${word}")
      foreach(where comment comment_ja paragraphs paragraphs_ja)
        string(TOUPPER "${${where}}" text)
        string(REGEX REPLACE "[-_]" "" text "${text}")
        string(FIND "${text}" "${word}" at)
        if(at EQUAL -1)
          fail("${where} does not name ${name} (${word}): ${${where}}")
        endif()
      endforeach()
    endforeach()
  endif()
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} installation check(s) failed")
endif()
message(STATUS "installation in ${PREFIX} checked")
