# Renders the protocol constants of protocol.json as a C++ header and a TypeScript module.
# In a build: include() it and call tl_protocol_texts. As a script it rewrites the UI's copy, or
# with TL_PROTOCOL_CPP writes the C++ header there (for builds outside CMake):
#   cmake -P libs/framework/protocol/protocol.cmake
set(TL_PROTOCOL_JSON "${CMAKE_CURRENT_LIST_DIR}/protocol.json")

# Sets out_cpp / out_ts to the two texts and, for every constant, TL_PROTOCOL_<NAME> to its value
# as a JavaScript literal (for the bridge script).
function(tl_protocol_texts out_cpp out_ts)
  file(READ "${TL_PROTOCOL_JSON}" json)
  string(JSON count LENGTH "${json}" constants)
  math(EXPR last "${count} - 1")
  set(generated "Generated from libs/framework/protocol/protocol.json: edit that file, not this one.")
  set(cpp "#pragma once\n// ${generated}\n#include <cstddef>\n#include <string_view>\n\nnamespace tl::fw::protocol {\n")
  set(ts "// ${generated}\n")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" constants ${i} name)
    string(JSON about GET "${json}" constants ${i} about)
    string(JSON type TYPE "${json}" constants ${i} value)
    string(JSON value GET "${json}" constants ${i} value)
    # kCamelCase from SCREAMING_CASE.
    string(TOLOWER "${name}" lower)
    string(REPLACE "_" ";" words "${lower}")
    set(cpp_name "k")
    foreach(w IN LISTS words)
      string(SUBSTRING "${w}" 0 1 head)
      string(SUBSTRING "${w}" 1 -1 tail)
      string(TOUPPER "${head}" head)
      string(APPEND cpp_name "${head}${tail}")
    endforeach()
    if(type STREQUAL "STRING")
      set(literal "\"${value}\"")
      string(APPEND cpp "// ${about}\ninline constexpr std::string_view ${cpp_name} = ${literal};\n")
    else()
      set(literal "${value}")
      string(APPEND cpp "// ${about}\ninline constexpr std::size_t ${cpp_name} = ${literal};\n")
    endif()
    string(APPEND ts "/** ${about} */\nexport const ${name} = ${literal};\n")
    set(TL_PROTOCOL_${name} "${literal}" PARENT_SCOPE)
  endforeach()
  string(APPEND cpp "\n}  // namespace tl::fw::protocol\n")
  set(${out_cpp} "${cpp}" PARENT_SCOPE)
  set(${out_ts} "${ts}" PARENT_SCOPE)
endfunction()

set(TL_PROTOCOL_TS_SOURCE
    "${CMAKE_CURRENT_LIST_DIR}/../../../packages/ui-frontend/src/platform/desktop/bridgeProtocol.ts")

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
  tl_protocol_texts(cpp ts)
  if(TL_PROTOCOL_CPP)
    file(WRITE "${TL_PROTOCOL_CPP}" "${cpp}")
  elseif(TL_PROTOCOL_CHECK)
    # The UI's copy must be what this file renders.
    file(READ "${TL_PROTOCOL_TS_SOURCE}" current)
    if(NOT current STREQUAL ts)
      message(FATAL_ERROR "bridgeProtocol.ts is out of step with protocol.json; run: cmake -P libs/framework/protocol/protocol.cmake")
    endif()
  else()
    file(WRITE "${TL_PROTOCOL_TS_SOURCE}" "${ts}")
  endif()
endif()
