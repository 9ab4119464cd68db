# Checks the resources built into Wiblet.exe, read back from the executable itself:
#   cmake -DEXE=<Wiblet.exe> -DWINDRES=<windres> -DVERSION=<major.minor.patch> -P check_resources.cmake
if(NOT EXISTS "${EXE}")
  message(FATAL_ERROR "The Windows program does not exist at ${EXE}")
endif()
execute_process(COMMAND "${WINDRES}" -i "${EXE}" -O rc
                OUTPUT_VARIABLE rc ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "windres could not read ${EXE}: ${errors}")
endif()

set(failures "")
function(expect what pattern)
  string(REGEX MATCH "${pattern}" found "${rc}")
  if(NOT found)
    set(failures "${failures}\n  ${what}" PARENT_SCOPE)
  endif()
endfunction()

# Version information: the build's version as major, minor, patch, 0 and as text: the major, the
# minor in two digits, and the patch only when there is one (1.0.0 is 1.0.0.0, "1.00"). Japanese,
# Unicode strings.
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VERSION must be major.minor.patch, not '${VERSION}'")
endif()
set(major ${CMAKE_MATCH_1})
set(minor ${CMAKE_MATCH_2})
set(patch ${CMAKE_MATCH_3})
set(numbers "${major}, ${minor}, ${patch}, 0")
if(minor LESS 10)
  set(text "${major}\\.0${minor}")
else()
  set(text "${major}\\.${minor}")
endif()
if(NOT patch EQUAL 0)
  string(APPEND text "\\.${patch}")
endif()
if(VERSION STREQUAL "1.0.0" AND NOT text STREQUAL "1\\.00")
  message(FATAL_ERROR "version 1.0.0 must read as 1.00")
endif()
expect("file version ${numbers}" "FILEVERSION ${numbers}")
expect("product version ${numbers}" "PRODUCTVERSION ${numbers}")
expect("a Japanese, Unicode string block" "BLOCK \"041104B0\"")
expect("FileVersion ${text}" "VALUE \"FileVersion\", \"${text}\"")
expect("ProductVersion ${text}" "VALUE \"ProductVersion\", \"${text}\"")
expect("InternalName Wiblet" "VALUE \"InternalName\", \"Wiblet\"")
expect("OriginalFilename Wiblet.exe" "VALUE \"OriginalFilename\", \"Wiblet\\.exe\"")
expect("CompanyName one full-width space" "VALUE \"CompanyName\", L\"\\\\x3000\"")
expect("a product name" "VALUE \"ProductName\", L?\"[^\"]+\"")
expect("translation Japanese / Unicode" "VALUE \"Translation\", 0x411, 1200")
# The pictures and the dialog frame are built in, so the program is one file.
expect("the icon" "RT_GROUP_ICON")
expect("the figure picture" "RT_BITMAP")
# The dialogs' frame: a modal frame with a caption bar and its close button only (WS_POPUP, WS_CAPTION,
# WS_SYSMENU, DS_MODALFRAME, DS_SETFONT), captioned バージョン情報, and no controls: a dialog's controls are made
# from its description at run time.
expect("the dialog frame captioned バージョン情報, with a close button only and no controls"
       "DIALOGEX [^\n]*\nSTYLE 0x80c800c0\nCAPTION L\"\\\\x30d0\\\\x30fc\\\\x30b8\\\\x30e7\\\\x30f3\\\\x60c5\\\\x5831\"\n(FONT [^\n]*\n)?BEGIN\nEND")
expect("the manifest" "RT_MANIFEST")

if(failures)
  message(FATAL_ERROR "Wiblet.exe lacks:${failures}")
endif()
message(STATUS "Wiblet.exe carries its version information, pictures, dialog frame and manifest")
