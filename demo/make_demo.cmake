# Makes the demo content (cmake -P, run by the demo-content target; see
# demo/README.md). Inputs (-D): SRC (demo/), OUT (the output folder), BUNDLE,
# PUBLISH, IMAGES (the programs), LIST (the file list written by
# demo/CMakeLists.txt), SERVER (host:port put into the server version files).
#
# OUT/data/         the data folder (demo/data, the generated tables and
#                   settings, added files)
# OUT/builds/V/     the full resource builds 1.0.0, 1.0.1, 1.0.2
# OUT/packaged/     the packaged files of 1.0.0 (hybrid-publish package)
# OUT/server-tree/  the update server tree with 1.0.1 and 1.0.2 released
#                   file by file and as archives, the server version files
#                   and the files of demo/server
# OUT/server/, OUT/serverini.txt  demo/server and the template, as
#                   hybrid-boot --demo takes them (HYBRID_DEMO_DIR=OUT)
# OUT/keys/         the demo signing key (made once) and its public key

cmake_policy(SET CMP0057 NEW)
foreach(var SRC OUT BUNDLE PUBLISH IMAGES LIST SERVER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_demo.cmake needs -D${var}=...")
  endif()
endforeach()
include(${LIST})  # HYBRID_DEMO_VERSIONS, HYBRID_DEMO_BUILD_FILES, HYBRID_DEMO_DATA_FILES

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "demo content: `${shown}` failed (${rc}):\n${err}${out}")
  endif()
  set(RUN_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

# Copies every file below `from` into `to` (folders made as needed).
function(overlay from to)
  if(NOT IS_DIRECTORY ${from})
    return()
  endif()
  file(GLOB_RECURSE files RELATIVE ${from} ${from}/*)
  foreach(f ${files})
    get_filename_component(dir ${to}/${f} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${from}/${f} ${to}/${f})
  endforeach()
endfunction()

foreach(d data builds packaged server server-tree work)
  file(REMOVE_RECURSE ${OUT}/${d})
endforeach()

# The signing key stays across builds: the data folder names its public key.
# keygen's report (with the public key's hex) is kept beside it.
if(NOT EXISTS ${OUT}/keys/demo.key OR NOT EXISTS ${OUT}/keys/demo.key.json)
  file(REMOVE_RECURSE ${OUT}/keys)
  file(MAKE_DIRECTORY ${OUT}/keys)
  run(${PUBLISH} keygen --out ${OUT}/keys/demo.key)
  file(WRITE ${OUT}/keys/demo.key.json "${RUN_OUTPUT}")
endif()
file(READ ${OUT}/keys/demo.key.json keygen_report)
string(JSON public_hex GET "${keygen_report}" public_key)

# ---- the data folder ---------------------------------------------------------
# demo/data (scenes, settings), then the tables made from their sources.
set(data ${OUT}/data)
set(config ${data}/Resources/Static/Config)
overlay(${SRC}/data ${data})
set(sources ${SRC}/content/data)
run(${PUBLISH} text --table --src ${sources}/StaticString.tsv --out ${config}/StaticString.txt)
run(${PUBLISH} text --table --src ${sources}/MultilingualUpdateFile.tsv --out ${config}/MultilingualUpdateFile.txt)
run(${PUBLISH} text --src ${sources}/QZTHY-Config.txt --out ${config}/QZTHY/Config.txt)
file(MAKE_DIRECTORY ${data}/Resources/ManagedAssets)
file(COPY_FILE ${sources}/GameConfig.json ${data}/Resources/ManagedAssets/GameConfig.json)
# The player trusts the hot code the demo key signed: its public key's 32
# raw bytes in hex, in deployment.hotCode.publicKey.
file(READ ${data}/settings.json settings)
string(JSON deployment ERROR_VARIABLE missing GET "${settings}" deployment)
if(missing)
  string(JSON settings SET "${settings}" deployment "{}")
endif()
string(JSON hot ERROR_VARIABLE missing GET "${settings}" deployment hotCode)
if(missing)
  string(JSON settings SET "${settings}" deployment hotCode "{}")
endif()
string(JSON settings SET "${settings}" deployment hotCode publicKey "\"${public_hex}\"")
file(WRITE ${data}/settings.json "${settings}\n")
foreach(entry ${HYBRID_DEMO_DATA_FILES})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 dest)
  list(GET parts 1 source)
  get_filename_component(dir ${data}/${dest} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${source} ${data}/${dest})
endforeach()

# ---- the builds: each version is the one before, its overlay, its deletions --
set(tree ${OUT}/work/tree)
set(bundles ${OUT}/work/bundles)
set(variant 0)
foreach(v ${HYBRID_DEMO_VERSIONS})
  overlay(${SRC}/content/${v}/files ${tree})
  overlay(${SRC}/content/${v}/bundles ${bundles})
  if(EXISTS ${SRC}/content/${v}/deleted.txt)
    file(STRINGS ${SRC}/content/${v}/deleted.txt gone)
    foreach(path ${gone})
      if(NOT path MATCHES "^--" AND NOT path STREQUAL "")
        if(NOT EXISTS ${tree}/${path})
          message(FATAL_ERROR "demo content: ${v} deletes ${path}, which the build before it does not hold")
        endif()
        file(REMOVE ${tree}/${path})
      endif()
    endforeach()
  endif()
  set(build ${OUT}/builds/${v})
  overlay(${tree} ${build})
  # Bundles of the asset system (the load root of the persistent mode is
  # ab_ad/MAB, of the packaged mode packaged/MAB).
  file(READ ${SRC}/content/bundles.json.in spec)
  string(REPLACE "@VERSION@" "${v}" spec "${spec}")
  file(WRITE ${OUT}/work/bundles-${v}.json "${spec}")
  run(${BUNDLE} build --src ${bundles} --out ${build}/MAB --spec ${OUT}/work/bundles-${v}.json)
  # Splash and login images; 1.0.1 and later ship another loading image.
  if(NOT v STREQUAL "1.0.0")
    set(variant 1)
  endif()
  run(${IMAGES} ${build} ${variant})
  foreach(entry ${HYBRID_DEMO_BUILD_FILES})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 versions)
    list(GET parts 1 dest)
    list(GET parts 2 source)
    string(REPLACE "," ";" versions "${versions}")
    if("${v}" IN_LIST versions OR "ALL" IN_LIST versions)
      get_filename_component(dir ${build}/${dest} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(COPY_FILE ${source} ${build}/${dest})
    endif()
  endforeach()
endforeach()

# ---- the packaged files of the first build ---------------------------------
list(GET HYBRID_DEMO_VERSIONS 0 base)
run(${PUBLISH} package --build ${OUT}/builds/${base} --version ${base} --out ${OUT}/packaged --key ${OUT}/keys/demo.key)

# ---- the server tree ---------------------------------------------------------
list(GET HYBRID_DEMO_VERSIONS -1 newest)
set(tree ${OUT}/server-tree)
run(${PUBLISH} release --builds ${OUT}/builds --out ${tree} --zip --key ${OUT}/keys/demo.key)
run(${PUBLISH} serverini --template ${SRC}/serverini.txt --out ${tree} --set HOST=${SERVER} --set VERSION=${newest})
overlay(${SRC}/server ${tree})
overlay(${SRC}/server ${OUT}/server)
file(COPY_FILE ${SRC}/serverini.txt ${OUT}/serverini.txt)
run(${PUBLISH} verify ${tree} --public-key ${OUT}/keys/demo.key.pub)

file(REMOVE_RECURSE ${OUT}/work)
