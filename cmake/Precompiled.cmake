# Precompiled headers. Parsing the standard headers took about a third of an engine
# source's optimised compile and more of a test's unoptimised one, so builds that only
# check and test (scripts/test) precompile them once. A build without them and without
# batches (scripts/run, a developer's build) still shows a source that forgets an include.
option(PAPYRANT_PCH "Precompile the standard headers most sources include" OFF)

# The standard headers that most sources include, directly or through the platform's
# and the engine's basic headers.
set(PAPYRANT_PCH_STD <algorithm> <array> <cmath> <cstdint> <cstring> <exception>
    <functional> <limits> <map> <memory> <mutex> <string> <string_view> <unordered_map>
    <utility> <variant> <vector>)

# An empty library of its own builds the shared precompiled header: GCC refuses one when
# a macro it was built with is missing or different at its use, and targets add macros
# of their own.
if(PAPYRANT_PCH)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/std_pch.cpp CONTENT "")
  add_library(papyrant_std_pch OBJECT ${CMAKE_BINARY_DIR}/std_pch.cpp)
  target_precompile_headers(papyrant_std_pch PRIVATE ${PAPYRANT_PCH_STD})
endif()

# Gives `target` the shared precompiled standard headers when PAPYRANT_PCH is on. Not
# for targets linked with Qt: their options (position-independent code) differ.
function(papyrant_precompile target)
  if(PAPYRANT_PCH)
    target_precompile_headers(${target} REUSE_FROM papyrant_std_pch)
  endif()
endfunction()
