# conv.exe must be a GUI-subsystem program that needs nothing but Windows' own
# DLLs: libstdc++, libgcc, winpthread and jsoncpp are linked in.
# Usage: cmake -DOBJDUMP=... -DPROGRAM=conv.exe -P check_imports.cmake
cmake_minimum_required(VERSION 3.16)
set(system_dlls kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p ${PROGRAM} failed")
endif()

string(REGEX MATCH "\nSubsystem[\t ]+[0-9a-fA-F]+[\t ]+\\(([^)]*)\\)" found "${headers}")
set(subsystem "${CMAKE_MATCH_1}")
if(NOT subsystem STREQUAL "Windows GUI")
  message(FATAL_ERROR "subsystem is '${subsystem}', not 'Windows GUI'")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "no imported DLL found in the objdump output")
endif()
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" name)
  if(NOT name IN_LIST system_dlls)
    message(FATAL_ERROR "${PROGRAM} imports ${dll}, which is not one of Windows' own DLLs")
  endif()
  message(STATUS "imports ${dll}")
endforeach()
message(STATUS "subsystem: ${subsystem}")
