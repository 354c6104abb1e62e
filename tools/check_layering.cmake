cmake_minimum_required(VERSION 3.25)
# Guards the layers. The OS-free folders (core, encoding, keyer) include only
# the C++ standard library and each other; every folder includes only the
# folders its row of the matrix names, so no arrow runs back up; and only the
# engine's own files include its state, keyer/keyer_state.h.
set(std_headers
  algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes
  climits cmath compare concepts condition_variable cstddef cstdint cstdio cstdlib cstring
  deque exception filesystem fstream functional initializer_list iomanip ios iosfwd iostream
  istream iterator limits list map memory mutex new numbers numeric optional ostream queue random ratio
  set shared_mutex span sstream stack stdexcept stop_token string string_view system_error
  thread tuple type_traits unordered_map unordered_set utility variant vector)
set(os_free core encoding keyer)

# The folders each folder may include, itself aside.
set(may_core "")
set(may_encoding core)
set(may_keyer core encoding)
set(may_platform core)
set(may_devices core platform)
set(may_settings core devices platform encoding keyer)
set(may_session core devices platform encoding keyer settings)
set(may_remote core devices platform encoding keyer settings session)
set(may_console core devices platform encoding keyer settings)
set(may_app core devices platform encoding keyer settings session remote console)

set(failures "")
foreach(folder core encoding keyer platform devices settings session remote console app)
  file(GLOB files ${SOURCE_DIR}/src/${folder}/*.h ${SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(line MATCHES "<([^>]+)>")
        if(folder IN_LIST os_free AND NOT CMAKE_MATCH_1 IN_LIST std_headers)
          string(APPEND failures "${file}: ${line} (not the C++ standard library)\n")
        endif()
      elseif(line MATCHES "\"([a-z_]+)/[^\"]+\"")
        set(target ${CMAKE_MATCH_1})
        if(NOT target STREQUAL folder AND NOT target IN_LIST may_${folder})
          string(APPEND failures "${file}: ${line} (${folder} may not include ${target})\n")
        endif()
        if(line MATCHES "\"keyer/keyer_state\\.h\"" AND NOT folder STREQUAL "keyer")
          string(APPEND failures "${file}: ${line} (only the engine touches its state)\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Includes that break the layers:\n${failures}")
endif()
