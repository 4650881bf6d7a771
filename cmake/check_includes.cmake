# Fails the build when a file of app/ or toolkit/ includes a header of a folder its own library
# does not link. Every target includes from the repository root, so linking alone cannot stop a
# header include; this check makes the link graph the rule for includes too.
#
# cmake -DHV_SOURCE_DIR=<root> -DHV_LAYOUT_LIBS=<file> -DHV_LAYOUT_FILES=<file> -P check_includes.cmake
#   HV_LAYOUT_LIBS:  one line per library folder, "folder=linked folder,linked folder,..."
#   HV_LAYOUT_FILES: the files to check, one repository path per line
cmake_minimum_required(VERSION 3.25)

# Which folders a folder's library may link at all: the direction of the layers.
# models ← data ← state ← screens; theme ← refresh ← widgets ← screens; toolkit below everything.
set(layer_app/models app/models toolkit/runtime)
set(layer_app/data app/models app/data toolkit)
set(layer_app/state app/models app/data app/state toolkit)
set(layer_app/theme app/models app/theme toolkit)
set(layer_app/refresh app/models app/theme app/refresh toolkit)
set(layer_app/widgets app/models app/data app/theme app/refresh app/widgets toolkit)
set(layer_app/screens app/models app/data app/state app/theme app/refresh app/widgets app/screens toolkit)
set(layer_toolkit toolkit)

function(under path prefix out)
  if(path STREQUAL prefix OR path MATCHES "^${prefix}/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The layer a folder belongs to: the longest name of the table above that contains it.
function(layer_of folder out)
  set(best "")
  foreach(l app/models app/data app/state app/theme app/refresh app/widgets app/screens toolkit)
    under("${folder}" "${l}" in)
    if(in)
      set(best "${l}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

file(STRINGS "${HV_LAYOUT_LIBS}" lib_lines)
set(folders "")
foreach(line IN LISTS lib_lines)
  if(NOT line MATCHES "^([^=]+)=(.*)$")
    continue()
  endif()
  set(f "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" deps "${CMAKE_MATCH_2}")
  list(APPEND folders "${f}")
  set("direct_${f}" ${deps})
endforeach()

set(problems "")

# Library folders a folder reaches through its links; a folder that reaches itself is a circle.
foreach(f IN LISTS folders)
  set(reach ${direct_${f}})
  set(queue ${reach})
  while(queue)
    list(POP_FRONT queue d)
    foreach(n IN LISTS direct_${d})
      if(NOT n IN_LIST reach)
        list(APPEND reach "${n}")
        list(APPEND queue "${n}")
      endif()
    endforeach()
  endwhile()
  set("reach_${f}" ${reach})
  if(f IN_LIST reach)
    list(APPEND problems "${f} links itself through a circle of libraries")
  endif()
  layer_of("${f}" layer)
  if(layer)
    foreach(d IN LISTS direct_${f})
      set(ok FALSE)
      foreach(allowed IN LISTS layer_${layer})
        under("${d}" "${allowed}" in)
        if(in)
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        list(APPEND problems "${f} links ${d}, against the direction of the layers")
      endif()
    endforeach()
  endif()
endforeach()

# The library folder a path belongs to: the longest library folder that contains its directory
# (headers of a subfolder without sources of its own, such as toolkit/platform/desktop, belong
# to the library above them).
function(owner_of path out)
  get_filename_component(dir "${path}" DIRECTORY)
  set(best "")
  foreach(f IN LISTS folders)
    under("${dir}" "${f}" in)
    string(LENGTH "${f}" len)
    string(LENGTH "${best}" best_len)
    if(in AND len GREATER best_len)
      set(best "${f}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

file(STRINGS "${HV_LAYOUT_FILES}" files)
foreach(file IN LISTS files)
  owner_of("${file}" owner)
  # A file outside every library (the application's entry point) may include anything.
  if(NOT owner)
    continue()
  endif()
  file(STRINGS "${HV_SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(app|toolkit)/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
    owner_of("${header}" target)
    if(NOT target OR target STREQUAL owner OR target IN_LIST reach_${owner})
      continue()
    endif()
    list(APPEND problems "${file} includes ${header}, but ${owner} does not link ${target}")
  endforeach()
endforeach()

if(problems)
  # Indented lines are printed as they are, one problem to a line.
  list(LENGTH problems count)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "layout: ${count} wrong-way dependencies (cmake/check_includes.cmake):\n  ${text}")
endif()
