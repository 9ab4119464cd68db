# The hardening that Debian builds its packages with (dpkg-buildflags' "hardening=+all"), for every
# target of a Linux build: fortified C library calls, stack protection, read-only relocations bound
# at start (relro, now) and a position-independent executable.
#
# NOTE: _FORTIFY_SOURCE works only in optimised code and warns otherwise, so a Debug build (the
# sanitizer preset) goes without it; it is set anew, so that a packager's own CPPFLAGS do not make it
# a redefinition.
if(WIN32 OR MSVC)
  return()
endif()
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(
  -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security
  $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  add_compile_options(-fcf-protection)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
