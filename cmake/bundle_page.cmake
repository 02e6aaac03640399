# The page's script: its ES modules, from main.js down, bundled by esbuild into one minified
# script, as assemble_page.cmake inlines it. A missing file or export stops esbuild; a circle of
# imports stops the build here, named, so imports keep one direction.
cmake_minimum_required(VERSION 3.25)

# The engines the page must run in: what Debian 12's Chromium and Node.js 18 both take, so the
# bundle is the code as written, never rewritten for older engines.
set(PAGE_SCRIPT_TARGET es2022)
set(PAGE_ENTRY main.js)

# The first cycle among the imports of the esbuild metafile `meta` ("a.js -> b.js -> a.js"), or
# an empty string. Files that import nothing still in the graph are taken away until none is
# left; whatever stays lies on or leads into a cycle, and following its imports from any of them
# comes round to one.
function(import_cycle meta outVar)
  string(JSON count LENGTH "${meta}" inputs)
  set(files "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON file MEMBER "${meta}" inputs ${index})
      list(APPEND files "${file}")
    endforeach()
  endif()
  foreach(file IN LISTS files)
    list(FIND files "${file}" from)
    set(imports_${from} "")
    string(JSON importCount LENGTH "${meta}" inputs "${file}" imports)
    if(importCount GREATER 0)
      math(EXPR lastImport "${importCount} - 1")
      foreach(index RANGE ${lastImport})
        string(JSON imported GET "${meta}" inputs "${file}" imports ${index} path)
        list(FIND files "${imported}" to)
        if(to GREATER -1)
          list(APPEND imports_${from} ${to})
        endif()
      endforeach()
    endif()
  endforeach()

  list(LENGTH files remaining)
  set(left "")
  if(remaining GREATER 0)
    math(EXPR lastFile "${remaining} - 1")
    foreach(index RANGE ${lastFile})
      list(APPEND left ${index})
    endforeach()
  endif()
  set(removed TRUE)
  while(removed)
    set(removed FALSE)
    foreach(node IN LISTS left)
      set(open FALSE)
      foreach(to IN LISTS imports_${node})
        if(to IN_LIST left)
          set(open TRUE)
          break()
        endif()
      endforeach()
      if(NOT open)
        list(REMOVE_ITEM left ${node})
        set(removed TRUE)
      endif()
    endforeach()
  endwhile()
  if(NOT left)
    set(${outVar} "" PARENT_SCOPE)
    return()
  endif()

  list(GET left 0 node)
  set(path "")
  while(NOT node IN_LIST path)
    list(APPEND path ${node})
    foreach(to IN LISTS imports_${node})
      if(to IN_LIST left)
        set(node ${to})
        break()
      endif()
    endforeach()
  endwhile()
  list(FIND path ${node} start)
  list(SUBLIST path ${start} -1 path)
  list(APPEND path ${node})
  set(names "")
  foreach(index IN LISTS path)
    list(GET files ${index} file)
    get_filename_component(name "${file}" NAME)
    list(APPEND names "${name}")
  endforeach()
  list(JOIN names " -> " cycle)
  set(${outVar} "${cycle}" PARENT_SCOPE)
endfunction()

# Runs esbuild on the entry module in `sourceDir` with the options after `outVar`; sets `outVar`
# to what it warned of. Stops the build when it fails.
function(run_esbuild sourceDir outVar)
  execute_process(
    COMMAND "${ESBUILD}" "${PAGE_ENTRY}" --bundle --format=iife --target=${PAGE_SCRIPT_TARGET} --log-level=warning
            ${ARGN}
    WORKING_DIRECTORY "${sourceDir}"
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "bundle_page: esbuild failed on ${sourceDir}/${PAGE_ENTRY}:\n${error}${output}")
  endif()
  set(${outVar} "${error}" PARENT_SCOPE)
endfunction()

# Bundles the modules of `sourceDir` with the esbuild at ESBUILD (else the one on the PATH),
# leaving its files in `workDir`; sets `outVar` to the script.
function(bundle_page sourceDir workDir outVar)
  if(NOT ESBUILD)
    find_program(ESBUILD esbuild REQUIRED)
  endif()
  file(MAKE_DIRECTORY "${workDir}")
  set(bundle "${workDir}/page_script.js")
  set(metafile "${workDir}/page_modules.meta.json")
  # The modules as written first: minifying drops an import nothing uses before esbuild would
  # find it missing, and the graph of imports is the one of the sources.
  run_esbuild("${sourceDir}" warnings --metafile=${metafile} --outfile=${workDir}/page_modules.js)
  if(warnings)
    message(WARNING "bundle_page: ${warnings}")
  endif()
  file(READ "${metafile}" meta)
  import_cycle("${meta}" cycle)
  if(cycle)
    message(FATAL_ERROR "bundle_page: the page's modules import each other in a circle: ${cycle}")
  endif()
  run_esbuild("${sourceDir}" warnings --minify --outfile=${bundle})
  file(READ "${bundle}" script)
  # Strict, as modules are, also once bundled into a classic script.
  string(PREPEND script "\"use strict\";\n")
  set(${outVar} "${script}" PARENT_SCOPE)
endfunction()
