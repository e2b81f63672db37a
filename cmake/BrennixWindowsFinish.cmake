# The last step of installing the Windows programs (BrennixWindowsDeploy.cmake
# sets BRENNIX_STRIP and BRENNIX_BINDIR before it).
#
# Stripping (--strip, CPack) takes in the DLLs, which CMake copies as they
# came: the C++ runtime carries its debug sections, 23 MB instead of 2.
set(_bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${BRENNIX_BINDIR}")
file(GLOB_RECURSE _dlls "${_bin}/*.dll")
if(CMAKE_INSTALL_DO_STRIP AND BRENNIX_STRIP)
  foreach(_dll IN LISTS _dlls)
    execute_process(COMMAND ${BRENNIX_STRIP} --strip-unneeded ${_dll} RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "${BRENNIX_STRIP} could not strip ${_dll}")
    endif()
  endforeach()
endif()

