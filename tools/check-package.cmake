# Builds the Debian package into WORK, unpacks it into a temporary root
# (dpkg -x), checks its files and dependencies and runs both programs from
# there (the window program only where it needs no display).
#   cmake -DCPACK=cpack -DCONFIG=build/CPackConfig.cmake -DWORK=dir -DVERSION=1.3.0 [-DCC=cc -DSOURCE=.] -P check-package.cmake
foreach(var CPACK CONFIG WORK VERSION)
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
foreach(lib libc6 libstdc\\+\\+6 libmpfr6 libqt6widgets6 libqt6printsupport6 libqt6svg6 libseccomp2)
  if(NOT depends MATCHES "(^|[ ,])${lib}( |,|$)")
    message(FATAL_ERROR "check-package: Depends lacks ${lib}: ${depends}")
  endif()
endforeach()

set(root ${WORK}/root)
run(dpkg -x ${debs} ${root})
set(icon_sizes 16 32 48 64 128)
set(icons usr/share/icons/hicolor/scalable/apps/rect2polar-bench.svg)
foreach(side ${icon_sizes})
  list(APPEND icons usr/share/icons/hicolor/${side}x${side}/apps/rect2polar-bench.png)
endforeach()
foreach(file usr/bin/rect2polar-cli usr/bin/rect2polar-bench
             usr/share/man/man1/rect2polar-cli.1.gz
             usr/share/bash-completion/completions/rect2polar-cli
             usr/libexec/rect2polar/rect2polar-worker
             usr/share/man/man1/rect2polar-bench.1.gz
             usr/share/doc/rect2polar/copyright
             usr/share/doc/rect2polar/changelog.gz
             usr/share/rect2polar/hard-cases/extended.txt
             usr/share/rect2polar/hard-cases/double.txt
             usr/share/rect2polar/hard-cases/single.txt
             usr/share/applications/rect2polar-bench.desktop
             ${icons}
             usr/include/rect2polar/kernel.h)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "check-package: the package lacks /${file}")
  endif()
endforeach()

# Each PNG icon is as large as its folder says (width and height at bytes
# 16 to 23 of the PNG header); the SVG one is an SVG document.
foreach(side ${icon_sizes})
  set(icon ${root}/usr/share/icons/hicolor/${side}x${side}/apps/rect2polar-bench.png)
  file(READ ${icon} header OFFSET 16 LIMIT 8 HEX)
  math(EXPR expected_hex "${side}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${expected_hex}" 2 -1 digits)
  string(LENGTH "${digits}" n)
  math(EXPR pad "8 - ${n}")
  string(REPEAT "0" ${pad} zeros)
  string(TOLOWER "${zeros}${digits}${zeros}${digits}" expected)
  if(NOT header STREQUAL expected)
    message(FATAL_ERROR "check-package: ${icon} is not ${side} x ${side} (header ${header})")
  endif()
endforeach()
file(READ ${root}/usr/share/icons/hicolor/scalable/apps/rect2polar-bench.svg svg)
if(NOT svg MATCHES "<svg[^>]*viewBox=\"0 0 16 16\"")
  message(FATAL_ERROR "check-package: the scalable icon is not a 16 x 16 SVG drawing:\n${svg}")
endif()

# The changelog is Debian's, its latest entry this version; the copyright
# file names the holders.
run(gzip -dc ${root}/usr/share/doc/rect2polar/changelog.gz)
if(NOT out MATCHES "^rect2polar \\(${VERSION}\\) ")
  message(FATAL_ERROR "check-package: changelog.gz does not begin with version ${VERSION}:\n${out}")
endif()
file(READ ${root}/usr/share/doc/rect2polar/copyright copyright)
if(NOT copyright MATCHES "\nCopyright: [0-9]+ the rect2polar developers\n")
  message(FATAL_ERROR "check-package: the copyright file does not name the rect2polar developers")
endif()
# rect2polar's own files are under the MIT licence (Debian's name: Expat),
# and its text is in the file.
if(NOT copyright MATCHES "\nFiles: [*]\nCopyright: [^\n]+\nLicense: Expat\n"
   OR NOT copyright MATCHES "\nLicense: Expat\n Permission is hereby granted, free of charge")
  message(FATAL_ERROR "check-package: the copyright file does not give rect2polar's files the MIT (Expat) licence")
endif()

# The manual pages: each has its exit statuses and points to the other;
# rect2polar-bench(1) names the window program's options, rect2polar-cli(1)
# the status of a file that could not be written.
foreach(page bench cli)
  run(gzip -dc ${root}/usr/share/man/man1/rect2polar-${page}.1.gz)
  set(${page}_page "${out}")
  if(NOT out MATCHES "\n\\.SH EXIT STATUS\n" OR NOT out MATCHES "\n\\.SH SEE ALSO\n\\.BR rect2polar-")
    message(FATAL_ERROR "check-package: rect2polar-${page}(1) lacks EXIT STATUS or SEE ALSO")
  endif()
endforeach()
foreach(option kernels cpu chart output help version)
  if(NOT bench_page MATCHES "\\\\-\\\\-${option}")
    message(FATAL_ERROR "check-package: rect2polar-bench(1) does not name --${option}")
  endif()
endforeach()
string(REGEX REPLACE ".*\n\\.SH EXIT STATUS\n" "" cli_statuses "${cli_page}")
string(REGEX REPLACE "\n\\.SH .*" "" cli_statuses "${cli_statuses}")
foreach(status 0 1 2 3 4 130)
  if(NOT cli_statuses MATCHES "\n\\.B ${status}\n")
    message(FATAL_ERROR "check-package: rect2polar-cli(1) does not list exit status ${status}:\n${cli_statuses}")
  endif()
endforeach()

# The window program answers --help and --version without a display.
run(${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
    ${root}/usr/bin/rect2polar-bench --help)
foreach(option --kernels --cpu --chart --output --version)
  if(NOT out MATCHES "${option}")
    message(FATAL_ERROR "check-package: rect2polar-bench --help does not list ${option}:\n${out}")
  endif()
endforeach()
run(${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
    ${root}/usr/bin/rect2polar-bench --version)
if(NOT out STREQUAL "rect2polar-bench ${VERSION}\n")
  message(FATAL_ERROR "check-package: rect2polar-bench --version printed: ${out}")
endif()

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
  # Its runs go through the installed worker program.
  run(${root}/usr/bin/rect2polar-cli --kernels ${WORK}/libdirect_c.so convert --precision double --kernel ExampleDirectC 3 4)
  if(NOT out MATCHES "Radius 5")
    message(FATAL_ERROR "check-package: the installed worker does not run a loaded kernel:\n${out}")
  endif()
endif()
message(STATUS "check-package: ${debs} installs and runs")
