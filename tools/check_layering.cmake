cmake_minimum_required(VERSION 3.25)
# Fails when an engine, encoding or platform-core source includes anything but
# the C++ standard library and the OS-free parts of the tree.
set(std_headers
  algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes
  climits cmath compare concepts condition_variable cstddef cstdint cstdio cstdlib cstring
  deque exception filesystem fstream functional initializer_list iomanip ios iosfwd iostream
  istream iterator limits list map memory mutex new numbers numeric optional ostream queue random ratio
  set shared_mutex span sstream stack stdexcept stop_token string string_view system_error
  thread tuple type_traits unordered_map unordered_set utility variant vector)
set(core_platform device_binding.h device_binding.cpp io_space.h io_space.cpp manual_timer.h manual_timer.cpp tick_timer.h
  tone_sink.h pc_speaker.h pc_speaker.cpp tone_generator.h tone_generator.cpp
  thread.h thread.cpp engine_mutex.h)

file(GLOB engine_files ${SOURCE_DIR}/src/keyer/*.h ${SOURCE_DIR}/src/keyer/*.cpp
                       ${SOURCE_DIR}/src/encoding/*.h ${SOURCE_DIR}/src/encoding/*.cpp)
foreach(f IN LISTS core_platform)
  list(APPEND engine_files ${SOURCE_DIR}/src/platform/${f})
endforeach()

set(failures "")
foreach(file IN LISTS engine_files)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "<([^>]+)>")
      if(NOT CMAKE_MATCH_1 IN_LIST std_headers)
        string(APPEND failures "${file}: ${line}\n")
      endif()
    elseif(line MATCHES "\"([^\"]+)\"")
      set(inc ${CMAKE_MATCH_1})
      get_filename_component(inc_name ${inc} NAME)
      if(inc MATCHES "^(keyer|encoding)/")
      elseif(inc MATCHES "^platform/" AND inc_name IN_LIST core_platform)
      else()
        string(APPEND failures "${file}: ${line}\n")
      endif()
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Includes outside the standard library and the OS-free tree:\n${failures}")
endif()
