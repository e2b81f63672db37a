option(BRENNIX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# scripts/test turns it on; a build elsewhere (a newer compiler with new
# warnings) is not stopped by it.
option(BRENNIX_WERROR "Treat warnings on our own targets as errors" OFF)

# Warnings on our own targets only, not as global flags.
function(brennix_target_options target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    if(BRENNIX_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

if(BRENNIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
