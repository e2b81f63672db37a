# cmake -DIN=file -DOUT=file -P this
#
# A text file as Windows programs read it: lines ended by CR LF (Notepad of
# Windows before 10 shows a file with LF alone as one line).
foreach(_v IN ITEMS IN OUT)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "BrennixWindowsText.cmake needs -D${_v}=")
  endif()
endforeach()
if(NOT EXISTS "${IN}")
  message(FATAL_ERROR "${IN} is not there: a licence or a guide the Windows programs ship")
endif()
file(READ "${IN}" _text)
string(REPLACE "\r\n" "\n" _text "${_text}")
string(REPLACE "\n" "\r\n" _text "${_text}")
file(WRITE "${OUT}" "${_text}")
