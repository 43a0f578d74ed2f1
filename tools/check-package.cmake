# Builds the Debian package into WORK, unpacks it into a temporary root
# (dpkg -x), checks its files and dependencies and runs the CLI from there.
#   cmake -DCPACK=cpack -DCONFIG=build/CPackConfig.cmake -DWORK=dir [-DCC=cc -DSOURCE=.] -P check-package.cmake
foreach(var CPACK CONFIG WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check-package: ${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "check-package: '${line}' failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run(${CPACK} --config ${CONFIG} -G DEB -B ${WORK})
file(GLOB debs ${WORK}/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "check-package: expected one .deb in ${WORK}, found ${count}: ${debs}")
endif()

# The dependencies come from the libraries the programs link.
run(dpkg-deb -f ${debs} Depends)
set(depends "${out}")
message(STATUS "Depends: ${depends}")
foreach(lib libc6 libstdc\\+\\+6 libmpfr6 libqt6widgets6 libqt6printsupport6)
  if(NOT depends MATCHES "(^|[ ,])${lib}( |,|$)")
    message(FATAL_ERROR "check-package: Depends lacks ${lib}: ${depends}")
  endif()
endforeach()

set(root ${WORK}/root)
run(dpkg -x ${debs} ${root})
foreach(file usr/bin/rect2polar-cli usr/bin/rect2polar-bench
             usr/share/man/man1/rect2polar-cli.1.gz
             usr/share/bash-completion/completions/rect2polar-cli
             usr/share/applications/rect2polar-bench.desktop
             usr/share/icons/hicolor/48x48/apps/rect2polar-bench.png
             usr/include/rect2polar/kernel.h)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "check-package: the package lacks /${file}")
  endif()
endforeach()

run(${root}/usr/bin/rect2polar-cli kernels)
foreach(kernel RegtToPolMQSPas1 RegtToPolMQSIA32_2 RectToPol_WEV_IA32_2)
  if(NOT out MATCHES "${kernel}")
    message(FATAL_ERROR "check-package: the installed rect2polar-cli kernels does not list ${kernel}:\n${out}")
  endif()
endforeach()
run(${root}/usr/bin/rect2polar-cli convert --precision double --kernel RegtToPolMQSPas1 --bits 0x4008000000000000 0x4010000000000000)
if(NOT out MATCHES "0x4014000000000000")
  message(FATAL_ERROR "check-package: the installed rect2polar-cli does not give Radius 5 for (3, 4):\n${out}")
endif()
# A kernel library built against the installed header loads into the
# installed CLI and keeps the contract.
if(DEFINED CC AND DEFINED SOURCE)
  run(${CC} -O2 -fPIC -shared -fno-math-errno -I ${root}/usr/include ${SOURCE}/examples/kernels/direct_c.c
      -o ${WORK}/libdirect_c.so)
  run(${root}/usr/bin/rect2polar-cli --kernels ${WORK}/libdirect_c.so check --precision double --kernel ExampleDirectC)
  if(NOT out MATCHES "^ExampleDirectC Double \\([^)]*libdirect_c.so\\): held\n")
    message(FATAL_ERROR "check-package: a kernel library built against the installed header does not check:\n${out}")
  endif()
endif()
message(STATUS "check-package: ${debs} installs and runs")
