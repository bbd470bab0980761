# The launcher's manual page (section 6, a game's), gzip-compressed as Debian installs manual
# pages. Its ENVIRONMENT section is made from the README's table of the deployment settings,
# so the page and the README cannot tell different defaults.

# vk_roff_text(<variable> <markdown text>): the text in roff: `code` spans in bold, with
# their hyphens and backslashes literal.
function(vk_roff_text variable text)
  string(REPLACE "\\" "\\e" text "${text}")
  set(out "")
  while(text MATCHES "^([^`]*)`([^`]*)`(.*)$")
    string(REPLACE "-" "\\-" code "${CMAKE_MATCH_2}")
    string(APPEND out "${CMAKE_MATCH_1}\\fB${code}\\fR")
    set(text "${CMAKE_MATCH_3}")
  endwhile()
  set(${variable} "${out}${text}" PARENT_SCOPE)
endfunction()

# vk_manual_environment(<variable> <readme>): one tagged paragraph per row of the README's
# table of the deployment settings: the variable, what it is, its default.
function(vk_manual_environment variable readme)
  file(STRINGS ${readme} rows REGEX "^\\| `VK_[A-Z_]+` \\|")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme})
  if(NOT rows)
    message(FATAL_ERROR "package: no deployment settings table in ${readme}")
  endif()
  set(out "")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^\\| `(VK_[A-Z_]+)` \\| ([^|]*[^| ]) +\\| ([^|]*[^| ]) +\\|$")
      message(FATAL_ERROR "package: a row of the deployment settings table is not "
                          "| `VK_...` | default | what it is |: ${row}")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(default "${CMAKE_MATCH_2}")
    set(meaning "${CMAKE_MATCH_3}")
    vk_roff_text(default "${default}")
    vk_roff_text(meaning "${meaning}")
    string(SUBSTRING "${meaning}" 0 1 first)
    string(SUBSTRING "${meaning}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND out ".TP\n.B ${name}\n${first}${rest}.\nDefault: ${default}.\n")
  endforeach()
  string(STRIP "${out}" out)
  set(${variable} "${out}" PARENT_SCOPE)
endfunction()

vk_manual_environment(VK_MAN_ENVIRONMENT ${CMAKE_SOURCE_DIR}/README.md)
string(REPLACE "-" "\\-" VK_MAN_PROGRAM ${VK_PROGRAM})
string(TOUPPER ${VK_MAN_PROGRAM} VK_MAN_TITLE)
string(REPLACE "-" "\\-" VK_MAN_IDENTIFIER ${VK_IDENTIFIER})
configure_file(manual.6.in ${VK_PROGRAM}.6 @ONLY)

# gzip -n: no name and time stamp in the header, so the same page gives the same file.
set(VK_MANUAL_PAGE ${CMAKE_CURRENT_BINARY_DIR}/${VK_PROGRAM}.6.gz)
add_custom_command(
  OUTPUT ${VK_MANUAL_PAGE}
  COMMAND gzip -9nkf ${CMAKE_CURRENT_BINARY_DIR}/${VK_PROGRAM}.6
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${VK_PROGRAM}.6
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(manual_page ALL DEPENDS ${VK_MANUAL_PAGE})
install(FILES ${VK_MANUAL_PAGE} DESTINATION share/man/man6)
