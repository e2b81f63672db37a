# Run as a script (cmake -P) by the build: turns one scdoc page into roff, and
# into a gzip file without name or time stamp when GZIP is given, so that
# packages built twice come out the same.
#   -DSCDOC=… -DIN=page.1.scd -DOUT=page.1 [-DGZIP=…]
execute_process(COMMAND ${SCDOC} INPUT_FILE ${IN} OUTPUT_FILE ${OUT}
                RESULT_VARIABLE _result ERROR_VARIABLE _error)
if(NOT _result EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "scdoc failed on ${IN}: ${_error}")
endif()
if(GZIP)
  execute_process(COMMAND ${GZIP} -n -9 -c ${OUT} OUTPUT_FILE ${OUT}.gz RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    file(REMOVE ${OUT}.gz)
    message(FATAL_ERROR "gzip failed on ${OUT}")
  endif()
endif()
