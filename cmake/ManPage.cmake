# Writes a section-1 manual page from a program's own --help and --version,
# so that the page says what the program does:
#   cmake -DPROGRAM=path -DNAME="one line" -DINCLUDE=hand.h2m -DOUTPUT=x.1.gz
#         -DHELP2MAN=path -P ManPage.cmake
# Every subcommand's --help (found through the "Subcommands:" lists of
# CLI11's help, to any depth) goes into a COMMANDS section; INCLUDE adds
# what no --help says (files, environment, exit status, examples).

# The roff of a literal block: backslashes, leading dots and quotes and
# minus signs escaped.
function(roff_literal text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(help_of out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help
                  OUTPUT_VARIABLE help RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} --help: exit ${status}: ${error}")
  endif()
  set(${out} "${help}" PARENT_SCOPE)
endfunction()

# The names listed under "Subcommands:" in a CLI11 help text.
function(subcommands_of help out)
  set(names)
  if(help MATCHES "\nSubcommands:\n(.*)")
    string(REGEX REPLACE "\n\n.*" "" block "${CMAKE_MATCH_1}")
    string(REPLACE "\n" ";" lines "${block}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^  ([^ ]+)")
        list(APPEND names "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(commands "")
function(describe path)
  help_of(help ${path})
  if(path)
    string(REPLACE ";" " " title "${path}")
    roff_literal("${help}" body)
    string(APPEND commands ".SS \"${title}\"\n.nf\n${body}.fi\n")
  endif()
  subcommands_of("${help}" names)
  foreach(name IN LISTS names)
    describe("${path};${name}")
  endforeach()
  set(commands "${commands}" PARENT_SCOPE)
endfunction()
describe("")

get_filename_component(work "${OUTPUT}" DIRECTORY)
get_filename_component(base "${OUTPUT}" NAME_WLE)
set(includes "--include=${INCLUDE}")
if(commands)
  set(generated "${work}/${base}.commands.h2m")
  file(WRITE "${generated}" "[COMMANDS]\nEach command's own \\fB\\-\\-help\\fR, in full.\n${commands}")
  list(APPEND includes "--include=${generated}")
endif()
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 "--name=${NAME}" ${includes} "--output=${work}/${base}" ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man ${PROGRAM}: exit ${status}")
endif()
# Compressed as a distribution ships it, the same bytes on every build.
execute_process(COMMAND gzip -9n -c "${work}/${base}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${work}/${base}: exit ${status}")
endif()
