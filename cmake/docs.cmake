# The API reference of the public headers, made by Doxygen from their `///`
# comments: `cmake --build build --target docs` writes
# build/docs/reference/html/index.html. The guides stay in docs/.
#
# build/docs/Doxyfile.check is the same with every warning an error (an
# undocumented public declaration, a @param that names no parameter ...);
# the test package.doxygen_public_headers runs it (README: API reference).
find_program(TARSA_DOXYGEN doxygen)
set(TARSA_DOCS_HTML YES)

set(TARSA_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs/reference)
set(TARSA_DOCS_WARN_AS_ERROR NO)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Doxyfile.in ${PROJECT_BINARY_DIR}/docs/Doxyfile @ONLY)

set(TARSA_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs/check)
set(TARSA_DOCS_WARN_AS_ERROR FAIL_ON_WARNINGS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Doxyfile.in ${PROJECT_BINARY_DIR}/docs/Doxyfile.check @ONLY)

if(TARSA_DOXYGEN)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/docs/reference
    COMMAND ${TARSA_DOXYGEN} ${PROJECT_BINARY_DIR}/docs/Doxyfile
    COMMENT "API reference: ${PROJECT_BINARY_DIR}/docs/reference/html/index.html"
    VERBATIM)
endif()
