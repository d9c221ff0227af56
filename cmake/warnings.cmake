# Project-wide compile options: warnings, sanitizers.
add_library(quarn_options INTERFACE)
target_compile_options(quarn_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(QUARN_WERROR)
  target_compile_options(quarn_options INTERFACE -Werror)
endif()
if(QUARN_SANITIZE)
  # vptr is left out: our instrumented copies of libstdc++'s shared_ptr code are also called by
  # JavaScriptCore, whose type information the check cannot see, and it then reports in their code.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUARN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
