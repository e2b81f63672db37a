# brennix_host_tool(NAME TARGET COMMAND_VAR DEPENDS_VAR): how a custom command
# runs one of our build-time tools. A native tree runs its own target; a cross
# build cannot run what it builds, and runs the host's, built in a native tree
# and named by BRENNIX_HOST_<NAME> (BRENNIX_HOST_PACK, BRENNIX_HOST_ART).
function(brennix_host_tool name target command_var depends_var)
  if(NOT CMAKE_CROSSCOMPILING)
    set(${command_var} $<TARGET_FILE:${target}> PARENT_SCOPE)
    set(${depends_var} ${target} PARENT_SCOPE)
    return()
  endif()
  set(_var BRENNIX_HOST_${name})
  set(${_var} "" CACHE FILEPATH "${target} built for the host, for a cross build")
  if(NOT EXISTS "${${_var}}")
    message(FATAL_ERROR "A cross build needs ${target} for the host: build a native tree first "
                        "and give -D${_var}=that-tree/.../${target}")
  endif()
  set(${command_var} ${${_var}} PARENT_SCOPE)
  set(${depends_var} ${${_var}} PARENT_SCOPE)
endfunction()
