# Warnings on for our own code; -ffp-contract=off keeps single-precision results identical to
# the unfused arithmetic the view-transform rules are written against.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -ffp-contract=off)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-copy>)
endif()
