# Warnings are errors for the project's own code (and its common compile options).
function(wiblet_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX /permissive- /utf-8)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion -Werror)
    # Nothing reads errno after a maths function, and without it rounding compiles inline.
    target_compile_options(${target} PRIVATE -fno-math-errno)
  endif()
endfunction()
